#include "installer/work_interactive.h"

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Progress.h"
#include "common/error.h"
#include "installer/BuildManager.h"
#include "installer/ComponentManager.h"
#include "installer/DlgAdvSettings.h"
#include "installer/DlgComponents.h"
#include "installer/DlgHello.h"
#include "installer/DlgInstTypes.h"
#include "installer/DlgMaker.h"
#include "installer/DlgMessage.h"
#include "installer/DlgOptions.h"
#include "installer/DlgPackages.h"
#include "installer/DlgReleases.h"
#include "installer/DlgYesNo.h"
#include "installer/KwComponent.h"
#include "installer/Options.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GeneratedMirror.h"
#include "tests/support/LogFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/thrown.h"

namespace {

// The pages of a wizard run, played by a script: each page's run takes the next entry, which names
// the page kind it expects and answers for the user (it may act on the page first, as the user's
// choices would). The factory records every page it makes and every page shown, with the text of
// questions and notices, so that a test sees which objects the wizard made anew.
class ScriptedMaker : public DlgMaker {
public:
    struct Entry {
        std::string kind;
        std::function<DialogResult(Dialog&)> answer;
    };

    // An answer that only returns the result.
    static Entry says(const std::string& kind, DialogResult result)
    {
        return {kind, [result](Dialog&) { return result; }};
    }

    std::deque<Entry> script;
    std::vector<std::string> made;
    std::vector<std::string> shown;  // kinds, with ": " and the text of questions and notices

    Dialog* makeHello() override { return record(new Page<DlgHello>(*this, "hello", "")); }
    Dialog* makeAdvSettings(const std::string& source, const std::string& target,
                            const Downloader::Proxy& proxy) override
    {
        return record(new Page<DlgAdvSettings>(*this, "settings", "", source, target, proxy));
    }
    Dialog* makeReleases(BuildManager* builds, Repository* repository, int) override
    {
        return record(new Page<DlgReleases>(*this, "releases", "", builds, repository));
    }
    Dialog* makeInstTypes(BuildManager* builds, ComponentManager* components) override
    {
        return record(new Page<DlgInstTypes>(*this, "types", "", builds, components));
    }
    Dialog* makeComponents(ComponentManager* components, BuildManager*) override
    {
        return record(new Page<DlgComponents>(*this, "components", "", components));
    }
    Dialog* makeOptions(ParamManager* params) override
    {
        return record(new Page<DlgOptions>(*this, "options", "", params));
    }
    Dialog* makePackages(const cpkgs_t* packages, Repository* repository) override
    {
        return record(new Page<DlgPackages>(*this, "packages", "", packages, repository));
    }
    Dialog* makeYesNo(const std::string& question) override
    {
        return record(new Page<DlgYesNo>(*this, "yes", question, question, true));
    }
    Dialog* makeYesNoNoDefault(const std::string& question) override
    {
        return record(new Page<DlgYesNo>(*this, "no", question, question, false));
    }
    Dialog* makeMessage(const std::string& text) override
    {
        return record(new Page<DlgMessage>(*this, "message", text, text));
    }
    Dialog* makePrompt(const std::string&, const std::string&) override { throw KW_INTERNAL_ERROR(); }

private:
    template <typename Base>
    class Page : public Base {
    public:
        template <typename... Args>
        Page(ScriptedMaker& maker_, const std::string& kind_, const std::string& text_, Args&&... args)
            : Base(std::forward<Args>(args)...), maker(maker_), kind(kind_), text(text_)
        {
        }
        DialogResult run() override { return maker.play(kind, text, *this); }
        const std::string& getKind() const { return kind; }

    private:
        ScriptedMaker& maker;
        std::string kind;
        std::string text;
    };

    template <typename P>
    Dialog* record(P* made_)
    {
        made.push_back(made_->getKind());
        return made_;
    }

    DialogResult play(const std::string& kind, const std::string& text, Dialog& dialog)
    {
        shown.push_back(text.empty() ? kind : kind + ": " + text);
        // Past the script the user has gone, as at the end of standard input.
        if (script.empty())
            throw error(E_SYSTEM, REP_LATER, SYS_STABLE, SUPP_NONE) << "end of the script at " << kind;
        const Entry entry = script.front();
        script.pop_front();
        if (entry.kind != kind && entry.kind != "*")
            throw error(E_INTERNAL, REP_NONE, SYS_STABLE, SUPP_NONE)
                << "the script expected the page " << entry.kind << ", the wizard showed " << kind;
        return entry.answer(dialog);
    }
};

}  // namespace

namespace {

// The shared catalogue of these tests, made once under /var/tmp where the overlays see it.
const GeneratedMirror& mirror()
{
    static const GeneratedMirror generated({}, "/var/tmp");
    return generated;
}

// A wizard run in a child over an overlay of the root, with the mirror as the source and everything
// else at its default. The checks run after the wizard has left, with the factory's records and the
// error that ended it, if any.
struct WizardRun {
    ScriptedMaker maker;
    std::optional<error> failure;
    LogFile log{3};
    std::string aptBefore;  // /etc/apt before the wizard
};

// /etc/apt as sha256sum and find see it: every entry and the digest of every file.
std::string aptConfiguration()
{
    return shellOutput("cd /etc/apt && find . | sort && find . -type f -exec sha256sum {} + | sort");
}

// The root overlaid, with apt's configuration and state empty (the mirror's sources are the only ones),
// no network and a /tmp that apt's own user may write to.
ChildOptions wizardOptions()
{
    ChildOptions options = overlayRootOptions();
    options.tmpfs.insert(options.tmpfs.end(), {"/etc/apt", "/var/lib/apt", "/var/cache/apt"});
    options.private_net = true;
    return options;
}

void makeAptDirectories()
{
    ASSERT_EQ(std::system("chmod 1777 /tmp && mkdir -p /etc/apt/sources.list.d /etc/apt/keyrings "
                          "/etc/apt/trusted.gpg.d /etc/apt/apt.conf.d /etc/apt/preferences.d "
                          "/var/lib/apt/lists/partial /var/cache/apt/archives/partial"),
              0);
}

ChildResult runWizard(const std::function<void(ScriptedMaker&)>& script, const std::function<void(WizardRun&)>& checks,
                      const std::function<void(Options&)>& settings = nullptr)
{
    mirror();  // made once in this process, not in every child
    return runChecksInChild(
        [&] {
            makeAptDirectories();
            TempDir target;
            Options& options = Options::instance();
            options.source.assign(mirror().path() + "/");
            options.target = target.path();
            if (settings)
                settings(options);
            WizardRun run;
            run.aptBefore = aptConfiguration();
            script(run.maker);
            try {
                driver::work_interactive(run.maker);
            } catch (const error& e) {
                run.failure = e;
            }
            checks(run);
        },
        wizardOptions());
}

// The log lines that begin with the text.
std::vector<std::string> linesMatching(const WizardRun& run, const std::string& start)
{
    std::vector<std::string> lines;
    for (const std::string& line : run.log.lines())
        if (line.compare(0, start.size(), start) == 0)
            lines.push_back(line);
    return lines;
}

// How often a log line begins with the text.
int logged(const WizardRun& run, const std::string& start)
{
    return static_cast<int>(linesMatching(run, start).size());
}

using Pages = std::vector<std::string>;

TEST(WorkInteractiveTest, QuitOnTheWelcomePageLoadsNothing)
{
    const ChildResult result =
        runWizard([](ScriptedMaker& maker) { maker.script = {ScriptedMaker::says("hello", QUIT)}; },
                  [](WizardRun& run) {
                      EXPECT_FALSE(run.failure) << run.failure->getFullText();
                      EXPECT_EQ(run.maker.made, Pages{"hello"});
                  });
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

// A catalogue that cannot be read: the user is asked whether to see the installer settings, sees them
// (with no way back) only on yes, and the run ends with the load error, which is not reported again.
TEST(WorkInteractiveTest, AnUnreadableCatalogueEndsTheRunWithItsErrorAfterTheQuestion)
{
    for (const DialogResult answer : {YES, NO}) {
        const ChildResult result = runWizard(
            [answer](ScriptedMaker& maker) {
                maker.script = {ScriptedMaker::says("hello", FORWARD), ScriptedMaker::says("yes", answer)};
                if (answer == YES)
                    maker.script.push_back({"settings", [](Dialog& page) {
                                                EXPECT_TRUE(dynamic_cast<DlgAdvSettings&>(page).noBack);
                                                return QUIT;
                                            }});
            },
            [answer](WizardRun& run) {
                ASSERT_TRUE(run.failure);
                EXPECT_TRUE(run.failure->isReported(1));
                ASSERT_EQ(run.maker.shown.size(), answer == YES ? 3u : 2u);
                const std::string& question = run.maker.shown[1];
                EXPECT_EQ(question.find("yes: " + run.failure->getText() + "\n"), 0u) << question;
                EXPECT_NE(question.find("view the current installer settings"), std::string::npos) << question;
                EXPECT_TRUE(run.maker.script.empty());
                EXPECT_TRUE(ProgressStatusGuard().data().failed);
            },
            [](Options& options) { options.source.assign("/var/tmp/kw-no-such-mirror/"); });
        EXPECT_EQ(result.exit_code, 0) << answer << result.out << result.err;
    }
}

// Forward to the packages page, back through the settings and the installation types to the releases
// page, and forward again with the same release: the catalogue, the component tree, the configurator
// and the installation types page stay; the settings and packages pages are made anew. Leaving the
// wizard rolls back every change of the apt configuration.
TEST(WorkInteractiveTest, BackAndForwardWithTheSameChoicesRebuildsNothing)
{
    const ChildResult result = runWizard(
        [](ScriptedMaker& maker) {
            maker.script = {
                ScriptedMaker::says("hello", FORWARD),
                ScriptedMaker::says("releases", FORWARD),
                ScriptedMaker::says("message", FORWARD),  // the release's caution
                ScriptedMaker::says("types", FORWARD),
                ScriptedMaker::says("options", FORWARD),
                ScriptedMaker::says("packages", BACK),
                ScriptedMaker::says("options", BACK),
                ScriptedMaker::says("types", BACK),
                ScriptedMaker::says("releases", FORWARD),
                ScriptedMaker::says("types", FORWARD),
                ScriptedMaker::says("options", FORWARD),
                {"packages",
                 [](Dialog&) {
                     // Going back to the releases page has not undone the product's sources, which
                     // the installation from this page needs.
                     const std::string list = readWholeFile("/etc/apt/sources.list.d/zanth.list");
                     EXPECT_NE(list.find("file://" + mirror().path() + "/zanth/builds/10.1.0/"), std::string::npos)
                         << list;
                     return QUIT;
                 }},
            };
        },
        [](WizardRun& run) {
            EXPECT_FALSE(run.failure) << run.failure->getFullText();
            EXPECT_TRUE(run.maker.script.empty());
            EXPECT_EQ(run.maker.made, (Pages{"hello", "settings", "releases", "message", "types", "components",
                                             "options", "packages", "options", "options", "packages"}));
            EXPECT_EQ(linesMatching(run, "Product page: selected releases: "),
                      Pages{"Product page: selected releases:  'zanth-10.1'"});
            EXPECT_EQ(logged(run, "Installation types page: product: zanth, installation type: "), 1);
            EXPECT_EQ(logged(run, "The following components were selected: "), 1);
            // The settings page is made for every showing, on the way back too.
            EXPECT_EQ(logged(run, "Custom configuration page: create"), 3);
            EXPECT_EQ(logged(run, "Custom configuration page: close"), 3);
            EXPECT_EQ(aptConfiguration(), run.aptBefore);
        });
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

// Another installation type applies the types again and processes the selection again; asking for the
// components pages (L) shows the product's page and applies the types again on every later forward.
TEST(WorkInteractiveTest, ChangedTypesAndTheComponentListApplyTheTypesAgain)
{
    const auto choose = [](const char* type, bool componentList) {
        return ScriptedMaker::Entry{"types", [type, componentList](Dialog& page) {
                                        DlgInstTypes& types = dynamic_cast<DlgInstTypes&>(page);
                                        types.chosenFor("zanth") = type;
                                        types.componentList = componentList;
                                        return FORWARD;
                                    }};
    };
    const ChildResult result = runWizard(
        [&](ScriptedMaker& maker) {
            maker.script = {
                ScriptedMaker::says("hello", FORWARD),
                ScriptedMaker::says("releases", FORWARD),
                ScriptedMaker::says("message", FORWARD),  // the release's caution
                choose("typical", false),
                ScriptedMaker::says("options", BACK),
                choose("full", false),
                ScriptedMaker::says("options", BACK),
                choose("full", true),
                {"components",
                 [](Dialog& page) {
                     EXPECT_EQ(dynamic_cast<DlgComponents&>(page).products, std::set<std::string>{"zanth"});
                     return BACK;
                 }},
                choose("full", false),
                ScriptedMaker::says("options", QUIT),
            };
        },
        [](WizardRun& run) {
            EXPECT_FALSE(run.failure) << run.failure->getFullText();
            EXPECT_TRUE(run.maker.script.empty());
            const std::string types = "Installation types page: product: zanth, installation type: ";
            EXPECT_EQ(logged(run, types + "typical"), 1);
            // Once for the new type, once with the list asked for, and once more after it.
            EXPECT_EQ(logged(run, types + "full"), 3);
            EXPECT_EQ(linesMatching(run, "The following components were selected: "),
                      (Pages{"The following components were selected:  'zanth/core' 'zanth/web'",
                             "The following components were selected:  'zanth/core' 'zanth/web' 'zanth/mail-lite'",
                             "The following components were selected:  'zanth/core' 'zanth/web' 'zanth/mail-lite'"}));
            EXPECT_EQ(logged(run, "Product page: selected releases: "), 1);
        });
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

}  // namespace
