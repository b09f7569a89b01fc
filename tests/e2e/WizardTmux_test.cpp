// The console wizard driven like a person at a terminal: the built program runs in a tmux pane of
// 160x50 on a server of its own, inside a throw-away overlay of /, against the generated mirror. Each
// step waits for the page's prompt on the screen, then types. dpkg-query, sha256sum over /etc/apt, the
// saved settings, the log, --query-status and the exit code the pane's command wrote judge the runs.
#include <unistd.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fileops.h"
#include "installer/CustomerFeedback.h"
#include "tests/support/EndToEnd.h"
#include "tests/support/TempDir.h"
#include "tests/support/TmuxPane.h"
#include "tests/support/Tool.h"

namespace {

const std::string LOG = "/var/log/zanth/install/kitwright3.log";
const std::string OPTIONS_INI = "/root/.kitwright/options.ini";

// The prompts of the pages and questions, as regular expressions.
const std::string WELCOME = R"(Select an action \[F/q\]:)";
const std::string RELEASES = R"(Select an action or a number \[F/b/q/s/1-\d+\]:)";
const std::string YES_NO = R"(\[Y/n\]:)";
const std::string PRESS_ENTER = R"(\(press Enter to continue\))";
const std::string TYPES = R"(Select the installation type for [\s\S]*Select an action or a number \[F/b/q/1-\d+\]:)";
const std::string COMPONENTS = R"(Select an action or a number \[F/b/q/a/d/1-\d+\]:)";
const std::string PACKAGES = R"(Select an action \[F/b/q/s\]:)";
const std::string CONFIRM_COMPONENT = R"(Select an action \[F/r\]:)";
// The settings page in its three modes: nothing defined, some defined, everything defined.
const std::string SETTINGS_NONE = R"(Now you need to define each parameter[\s\S]*Select an action \[F/b/q\]:)";
const std::string SETTINGS_SOME =
    R"(Parameters for 1 components require specification\.[\s\S]*Select an action \[F/u/b/q\]:)";
const std::string SETTINGS_ALL = R"(Parameters for all components have already been defined\.[\s\S]*\[F/r/b/q\]:)";

// The number of a numbered line of a page ("12. [ ] Label", " 4. ( ) Label"), or "" when none shows.
std::string lineNumber(const std::string& screen, const std::string& label)
{
    std::smatch found;
    if (std::regex_search(screen, found, std::regex(R"((?:^|\n) *(\d+)\. [\[(][ *.][\])] )" + label + "\n")))
        return found[1];
    return "";
}

// The first number of the text that follows the words ("There are 7 packages ...").
int countAfter(const std::string& screen, const std::string& words)
{
    std::smatch found;
    if (std::regex_search(screen, found, std::regex(words + R"( (\d+) )")))
        return std::stoi(found[1]);
    return -1;
}

class WizardTmux : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        // Undecided about feedback, so that the releases page asks (an earlier case may have answered).
        for (const char* flag : {"/feedback-enabled", "/feedback-disabled"})
            unlink((std::string(CustomerFeedback::DIRECTORY) + flag).c_str());
        etcApt = treeFingerprint(ETC_APT);
    }

    // The wizard in its pane, on the shared mirror or another; C-c reaches the program alone (the
    // pane's shell waits it out).
    void start(const GeneratedMirror* source = nullptr)
    {
        const std::string path = (source ? source : &mirror)->path() + "/";
        pane.reset(new TmuxPane("trap : INT; " + kitwrightCommandLine({"--debug", "--source", path}), 160, 50,
                                dir / "exit-code"));
    }

    // Waits for the prompt, then answers it.
    std::string answer(const std::string& prompt, const std::string& text)
    {
        const std::string screen = pane->waitForPrompt(prompt);
        pane->answer(text);
        return screen;
    }

    // Welcome and releases pages forward with the preselected release, the feedback question declined,
    // and the release's caution acknowledged: the installation types page follows.
    void throughReleases()
    {
        answer(WELCOME, "f");
        answer(RELEASES, "f");
        answer(YES_NO, "n");
        answer(PRESS_ENTER, "");
    }

    // Ticks the line of the page by its label and waits for the page drawn again.
    void toggle(const std::string& prompt, const std::string& label)
    {
        const std::string screen = pane->waitForPrompt(prompt);
        const std::string number = lineNumber(screen, label);
        ASSERT_NE(number, "") << label << "\n" << screen;
        pane->answer(number);
    }

    void chooseCustomType()
    {
        toggle(TYPES, "Custom");
        const std::string screen = answer(TYPES, "f");
        EXPECT_NE(screen.find("(*) Custom"), std::string::npos) << screen;
    }

    // The packages of a component of the product, as the manifest names them.
    std::vector<std::string> packagesOf(const std::string& component, const GeneratedMirror* source = nullptr) const
    {
        std::vector<std::string> names;
        for (const auto& item : (source ? source : &mirror)->component(product, component).get_child("packages"))
            names.push_back(item.second.data());
        return names;
    }

    void expectInstalled(const std::vector<std::string>& packages) const
    {
        const auto states = dpkgStates(packages);
        for (const std::string& package : packages)
            EXPECT_EQ(states.count(package) ? states.at(package).substr(0, 2) : "absent", "ii") << package;
    }

    // The end of a completed installation: code 0, a status-0 record, the log of the pages.
    void expectInstalledWell()
    {
        EXPECT_EQ(pane->exitCode(300), 0) << pane->screen();
        const ChildResult status = runKitwright({"--query-status"});
        EXPECT_NE(status.out.find("Kitwright finished."), std::string::npos) << status.out;
        EXPECT_EQ(status.out.find("failed"), std::string::npos) << status.out;
        EXPECT_EQ(TmuxPane::count(readWholeFile(LOG), "] Product page: selected releases:  '"), 1u);
        EXPECT_TRUE(fileops::exists(ETC_APT + "/sources.list.d/" + product + ".list"));
    }

    void expectInterrupted()
    {
        EXPECT_EQ(pane->exitCode(), 2) << pane->screen();
        EXPECT_NE(pane->screen().find(text("user_canceled")), std::string::npos) << pane->screen();
        EXPECT_EQ(treeFingerprint(ETC_APT), etcApt);
    }

    TempDir dir;
    std::unique_ptr<TmuxPane> pane;
    std::string etcApt;  // /etc/apt before the run
};

TEST_F(WizardTmux, InterruptedAtAPage)
{
    start();
    throughReleases();
    // The product's sources are configured by now: the interruption rolls them back.
    pane->waitForPrompt(TYPES);
    EXPECT_TRUE(fileops::exists(ETC_APT + "/sources.list.d/" + product + ".list"));
    pane->sendKey("C-c");
    expectInterrupted();
}

TEST_F(WizardTmux, InterruptedAtAQuestion)
{
    start();
    answer(WELCOME, "f");
    answer(RELEASES, "f");
    pane->waitForPrompt(YES_NO);
    pane->sendKey("C-c");
    expectInterrupted();
}

// Custom type, one more component ticked, the settings of the core asked (F), the packages page read,
// and the installation: the packages the page counted are installed.
TEST_F(WizardTmux, CustomInstallationThroughEveryPage)
{
    start();
    throughReleases();
    chooseCustomType();
    toggle(COMPONENTS, "Administration tools");
    const std::string components = answer(COMPONENTS, "f");
    EXPECT_NE(components.find("[*] Administration tools"), std::string::npos) << components;

    answer(SETTINGS_NONE, "f");
    answer(R"(\n1\) Component: Zanth core\n[\s\S]*Default language \[en-US\]:)", "");
    answer(CONFIRM_COMPONENT, "f");

    const std::string packages = answer(PACKAGES, "f");
    const int install = countAfter(packages, "There are");
    EXPECT_GT(install, 0) << packages;

    expectInstalledWell();
    std::vector<std::string> wanted = packagesOf("core");
    for (const std::string& package : packagesOf("tools"))
        wanted.push_back(package);
    expectInstalled(wanted);
    const std::string log = readWholeFile(LOG);
    EXPECT_NE(log.find("] Installation types page: product: " + product + ", installation type: Custom\n"),
              std::string::npos);
    EXPECT_NE(log.find("] Custom configuration page: create\n"), std::string::npos);
}

// S on the packages page opens less with the installer's prompt; q comes back to the page drawn anew.
// The packages that the list named are those installed.
TEST_F(WizardTmux, PackagesPageShowsTheListInLess)
{
    start();
    throughReleases();
    answer(TYPES, "f");
    answer(SETTINGS_NONE, "f");
    answer(R"(Default language \[en-US\]:)", "");
    answer(CONFIRM_COMPONENT, "f");

    const std::string page = answer(PACKAGES, "s");
    const std::string list = pane->waitForPrompt("Use arrow keys for navigation and 'q' to return to installer");
    pane->sendKey("q");
    const std::string again = answer(PACKAGES, "f");
    // Drawn anew: the whole page again, the answer "s" no longer after its prompt.
    EXPECT_EQ(again.substr(again.find("Preparing Your System")), page.substr(page.find("Preparing Your System")));

    // The list's lines of packages to install: " 1. [I] NAME-VERSION-RELEASE.ARCH".
    std::map<std::string, std::string> listed;
    const std::regex line(R"(\d+\. \[I\] (\S+)-([^-\s]+-[^-.\s]+)\.\w+\n)");
    for (std::sregex_iterator at(list.begin(), list.end(), line), end; at != end; ++at)
        listed[(*at)[1]] = (*at)[2];
    EXPECT_EQ(static_cast<int>(listed.size()), countAfter(page, "There are")) << list << page;
    ASSERT_TRUE(listed.count("zanth-core")) << list;

    expectInstalledWell();
    std::vector<std::string> names;
    for (const auto& package : listed)
        names.push_back(package.first);
    const auto states = dpkgStates(names);
    for (const auto& package : listed)
        EXPECT_EQ(states.count(package.first) ? states.at(package.first) : "absent", "ii " + package.second);
}

// The settings page through F, R after a component, U after coming back with another component, a
// refused password and a refused number each followed by its error message; the answers are saved.
TEST_F(WizardTmux, SettingsOfEveryKind)
{
    // The shared mirror with the component whose package has settings of every kind.
    TempDir model;
    writeWholeFile(model / "model.json", R"({"panel_settings": true})");
    const GeneratedMirror withSettings({"--model", model / "model.json"});
    start(&withSettings);
    throughReleases();
    chooseCustomType();
    answer(COMPONENTS, "f");

    // Nothing defined: F asks the core's one setting; R after it asks it again, numbered 1 again.
    answer(SETTINGS_NONE, "f");
    answer(R"(\n1\) Component: Zanth core\n[\s\S]*Default language \[en-US\]:)", "fr-FR");
    answer(CONFIRM_COMPONENT, "r");
    const std::string again = answer(R"(Default language \[fr-FR\]:)", "de-DE");
    EXPECT_EQ(TmuxPane::count(again, "1) Component: Zanth core"), 2u) << again;
    answer(CONFIRM_COMPONENT, "f");

    // Back through the page, now all defined, to the components: one more component with settings.
    answer(PACKAGES, "b");
    answer(SETTINGS_ALL, "b");
    toggle(COMPONENTS, "Panel settings");
    answer(COMPONENTS, "f");

    // U asks only the new component's settings, numbered from 1.
    answer(SETTINGS_SOME, "u");
    const std::string choice =
        answer(R"(\n1\) Component: Panel settings\n\nThe web server to run\.\n 1\. \( \) Apache\n)"
               R"( 2\. \(\*\) Bee\nSelect a number \[1-2\]:)",
               "1");
    EXPECT_EQ(choice.find("Zanth core"), std::string::npos) << choice;
    answer(R"(Serve over TLS\.\nTLS \[yes\]:)", "");
    answer(R"(--- Database ---\n+The database password\.\nPassword:)", "short");
    answer(R"(Retype password:)", "short");
    answer(R"(Refused\.[^\n]*\nPassword:)", "s3cret-pw");
    answer(R"(Retype password:)", "s3cret-pw");
    answer(R"(Before you go on:\nNotice: Read the manual\.\n+The port to listen on\.\nPort:)", "0");
    const std::string port = answer(R"(A port from 1 to 65535\.\nPort:)", "8080");
    // The password never showed.
    EXPECT_EQ(port.find("s3cret"), std::string::npos) << port;
    EXPECT_EQ(port.find("Password: short"), std::string::npos) << port;
    answer(CONFIRM_COMPONENT, "f");

    answer(PACKAGES, "f");
    expectInstalledWell();
    std::vector<std::string> wanted = packagesOf("core");
    for (const std::string& package : packagesOf("panel-settings", &withSettings))
        wanted.push_back(package);
    expectInstalled(wanted);

    // The answers saved for the next run; the static and hidden values and the branch not taken are not.
    const std::string saved = readWholeFile(OPTIONS_INI);
    for (const char* line : {"[zanth]\n", "default_language=\"de-DE\"\n", "panel_server=\"a\"\n",
                             "panel_tls=\"true\"\n", "panel_db_password=\"s3cret-pw\"\n", "panel_port=\"8080\"\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
    for (const char* id : {"panel_root", "panel_notice", "panel_token"})
        EXPECT_EQ(saved.find(id), std::string::npos) << id << "\n" << saved;
}

}  // namespace
