/*
 * Shows the welcome page and waits for forward or quit; any other answer prints the retry prompt
 * and asks again.
 */
#include "installer/TextDlgHello.h"

#include <iostream>

#include "common/Messages.h"

void TextDlgHello::show()
{
    Messages messages;
    showHeader(messages.get("hello_page_hdr"));
    std::cout << messages.get("hello_page_body") << "\n";
    showLegend({"wizard_legend_f_forward", "wizard_legend_q_quit"}, "wizard_prompt_action");
}

DialogResult TextDlgHello::run()
{
    show();
    for (;;) {
        if (const std::optional<DialogResult> move = navigation(askAction("F/q", "F"), "FQ"))
            return *move;
        std::cout << Messages().get("wizard_prompt_action_retry");
    }
}
