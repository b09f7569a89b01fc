/*
 * Shows the advanced settings as a summary page and then waits for a navigation answer. The
 * summary gives the product source, and for a source that is not local it also gives the target
 * directory, the proxy and the download retries. run draws the page once with show and then loops
 * on the prompt. noBack decides whether back is offered, both in the legend and in the letters
 * accepted.
 */
#include "installer/TextDlgAdvSettings.h"

#include <iostream>

#include "common/Messages.h"
#include "installer/Options.h"
#include "installer/SourceUrl.h"

void TextDlgAdvSettings::show()
{
    Messages messages;
    showHeader(messages.get("settings_page_hdr"));
    std::cout << messages.get("wizard_current_settings") << "\n";

    SourceUrl sourceUrl;
    sourceUrl.url = source;  // as given: the page shows the text, not a normalised form
    std::cout << messages.get("source_product_source");
    // The default source URL gets its own message and its URL is not printed; any other source is
    // labelled local or network and printed as given.
    if (source == Options::DEFAULT_SOURCE_URL)
        std::cout << messages.get("source_from_zanth");
    else
        std::cout << messages.get(sourceUrl.isLocal() ? "source_from_local" : "source_from_network") << " " << source;
    std::cout << "\n";

    // Target, proxy and retries are printed only for a source that is not local.
    if (!sourceUrl.isLocal()) {
        std::cout << messages.get("source_target_dir") << target << "\n";
        if (!proxy.host.empty()) {
            std::cout << messages.get("proxy_proxy_host") << proxy.host << ":" << proxy.port << "\n";
            if (!proxy.user.empty())
                std::cout << messages.get("proxy_auth") << proxy.user << "\n";
            else
                std::cout << messages.get("proxy_no_auth") << "\n";
        } else {
            std::cout << messages.get("proxy_no_proxy") << "\n";
        }
        std::cout << messages.get("settings_download_retries") << Options::instance().downloadRetries << "\n";
    }
    std::cout << "\n";
    std::cout << messages.get("settings_page_body") << "\n";
    // Of the candidate configuration files, the page names the last one.
    std::cout << messages.get("settings_page_cfg") << Options::getRcFileCandidates().back() << "\n";
    std::cout << "\n";
    showLegend({noBack ? nullptr : "wizard_legend_b_back", "wizard_legend_q_quit"}, "wizard_prompt_action");
}

DialogResult TextDlgAdvSettings::run()
{
    show();
    for (;;) {
        // Without back, only Q is accepted and it is also the default; otherwise B is the default.
        const Answer answer = noBack ? askAction("Q", "Q") : askAction("B/q", "B");
        if (const std::optional<DialogResult> move = navigation(answer, noBack ? "Q" : "BQ"))
            return *move;
        std::cout << Messages().get("wizard_prompt_action_retry");
    }
}
