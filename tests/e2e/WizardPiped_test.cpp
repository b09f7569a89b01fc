// The console wizard of the built program driven through a pipe, inside a throw-away overlay of /:
// `setsid kitwright --no-clear` with the answers on standard input, so that there is no terminal (the
// pager copies to standard output). dpkg-query, sha256sum over /etc/apt, the action-time record, the
// status query, the filed error reports and the log judge each run.
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "tests/support/EndToEnd.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tool.h"

namespace {

const std::string LOG = "/var/log/zanth/install/kitwright3.log";
const std::string REPORTS = "/var/quillfern/error-reports";

// The answers that walk the wizard to a page with the shared mirror's defaults (the newest release, whose
// caution is shown once the build step has run, and the first installation type).
const std::string TO_RELEASES = "\n";
const std::string TO_TYPES = TO_RELEASES + "\n" + "\n";  // forward, then Enter after the caution
const std::string TO_CUSTOM_COMPONENTS = TO_TYPES + "4\n" + "\n";
const std::string TO_SETTINGS = TO_TYPES + "\n";
// Forward on the settings page, the proposed value of its one setting, forward after the component.
const std::string THROUGH_SETTINGS = "\n\n\n";
const std::string TO_PACKAGES = TO_SETTINGS + THROUGH_SETTINGS;
// The packages page: the list shown, then forward to the installation.
const std::string LIST_AND_INSTALL = "s\n\n";

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (std::string::size_type at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The packages that dpkg has installed, by name.
std::set<std::string> installedPackages()
{
    std::set<std::string> names;
    const ChildResult run = runProgram("dpkg-query", {"-W", "-f=${db:Status-Abbrev} ${Package}\\n"});
    for (const std::string& line : lines(run.out))
        if (line.compare(0, 3, "ii ") == 0)
            names.insert(line.substr(line.rfind(' ') + 1));
    return names;
}

// What the packages page's list showed (name -> version), and the count of its install line.
struct PackagesPage {
    std::map<std::string, std::string> listed;
    int toInstall = -1;
};

PackagesPage packagesPage(const std::string& out)
{
    PackagesPage page;
    // "  1. [I] zanth-base-10.1.0-1.amd64": name, version, revision, architecture.
    static const std::regex item(R"(\d+\. \[I\] (\S+)-([^-\s]+-[^-\s]+)\.\S+$)");
    static const std::regex count(R"(^There are (\d+) packages required)");
    std::smatch match;
    for (const std::string& line : lines(out)) {
        // The first item follows the page's prompt on its line.
        if (std::regex_search(line, match, item))
            page.listed[match[1]] = match[2];
        else if (std::regex_search(line, match, count))
            page.toInstall = std::stoi(match[1]);
    }
    return page;
}

class WizardPiped : public EndToEndTest {
protected:
    const std::string newest = mirror.release(product, 1).get<std::string>("id");

    void SetUp() override
    {
        EndToEndTest::SetUp();
        // Decided, so that the releases page asks nothing; the feedback tests decide for themselves.
        ASSERT_EQ(runKitwright({"--disable-feedback"}).exit_code, 0);
    }

    // The wizard with the answers on standard input, in a session of its own without a terminal.
    ChildResult wizard(const std::string& answers, const std::vector<std::string>& args = {},
                       const std::string& source = "") const
    {
        ChildOptions options = programOptions();
        options.input = answers;
        std::vector<std::string> all{"-w", kitwrightPath(), "--no-clear"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("--source");
        all.push_back((source.empty() ? mirror.path() : source) + "/");
        return runProgram("setsid", all, options);
    }

    std::vector<std::string> packagesOf(const std::string& component) const
    {
        return mirror.packages(product, component);
    }

    std::string listFile() const { return ETC_APT + "/sources.list.d/" + product + ".list"; }

    static std::string queryStatus() { return runKitwright({"--query-status"}).out; }

    static std::string logText() { return readWholeFile(LOG); }

    // An installation through the wizard: code 0, the packages that dpkg newly has are exactly those
    // that the packages page listed and counted, in the listed versions, and they include `expected`;
    // the product's list file is in place and the installation is recorded.
    void expectInstalled(const ChildResult& run, const std::set<std::string>& before,
                         const std::vector<std::string>& expected) const
    {
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
        const PackagesPage page = packagesPage(run.out);
        EXPECT_EQ(page.toInstall, static_cast<int>(page.listed.size())) << run.out;
        std::set<std::string> added;
        for (const std::string& name : installedPackages())
            if (!before.count(name))
                added.insert(name);
        std::set<std::string> listed;
        for (const auto& item : page.listed)
            listed.insert(item.first);
        EXPECT_EQ(added, listed) << run.out;
        std::vector<std::string> names;
        for (const auto& item : page.listed)
            names.push_back(item.first);
        auto states = dpkgStates(names);
        for (const auto& item : page.listed)
            EXPECT_EQ(states[item.first], "ii " + item.second);
        for (const std::string& name : expected)
            EXPECT_EQ(listed.count(name), 1u) << name << "\n" << run.out;
        const std::string list = readWholeFile(listFile());
        EXPECT_NE(list.find("signed-by="), std::string::npos) << list;
        EXPECT_EQ(filesEndingWith(ETC_APT, ".kw_back"), std::vector<std::string>{});
        RecordedAction action = lastRecordedAction();
        EXPECT_EQ(action.action["status"], "success");
        EXPECT_EQ(action.release["new_version"], newest);
        EXPECT_NE(queryStatus().find("Kitwright finished."), std::string::npos);
    }
};

TEST_F(WizardPiped, FullInstallationWithTheFirstType)
{
    const std::set<std::string> before = installedPackages();
    const ChildResult run = wizard(TO_PACKAGES + LIST_AND_INSTALL);
    std::vector<std::string> expected = packagesOf("core");
    for (const std::string& name : packagesOf("web"))
        expected.push_back(name);
    expectInstalled(run, before, expected);
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "Product page: selected releases:  '" + newest + "'"), 1u) << log;
    EXPECT_EQ(occurrences(log, "Installation types page: product: " + product + ", installation type: typical"), 1u);
    EXPECT_EQ(occurrences(log, "Custom configuration page: create"), 1u);
    EXPECT_EQ(occurrences(log, "Custom configuration page: close"), 1u);
}

// Custom: inside the services group everything deselected (the web component's line empties), then
// selected again, the light mail server chosen by its number; back at the top level the tools toggled.
TEST_F(WizardPiped, CustomInstallationTogglingComponents)
{
    const std::set<std::string> before = installedPackages();
    const ChildResult run = wizard(TO_CUSTOM_COMPONENTS + "9\n" + "d\n" + "a\n" + "3\n" + "b\n" + "2\n" + "\n" +
                                   THROUGH_SETTINGS + LIST_AND_INSTALL);
    std::vector<std::string> expected = packagesOf("core");
    for (const char* component : {"web", "mail-lite", "tools"})
        for (const std::string& name : packagesOf(component))
            expected.push_back(name);
    expectInstalled(run, before, expected);
    const std::string mail = packagesOf("mail").front();
    EXPECT_EQ(dpkgStates({mail}).count(mail), 0u) << "the radio group's other member";

    // The pages on the way: the group's level after D, after A and after the toggle, and the top level.
    for (const char* shown : {" 1. [ ] Web server support\n", " 1. [*] Web server support\n",
                              " 3. (*) Light mail server\n", " 9. [*] <+> Services // 2 of 2 components selected\n",
                              " 2. [*] Administration tools\n", "Select an action or a number [B/q/a/d/1-3]: "})
        EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
    EXPECT_EQ(occurrences(logText(), "Installation types page: product: " + product + ", installation type: Custom"),
              1u);
}

// The answers that lead to each page, and the text that shows the page is the one asking.
struct Page {
    const char* name;
    std::string answers;
    const char* prompt;
};

const std::vector<Page> PAGES = {
    {"welcome", "", "Select an action [F/q]: "},
    {"releases", TO_RELEASES, "Select an action or a number [F/b/q/s/1-3]: "},
    {"installation types", TO_TYPES, "Select an action or a number [F/b/q/1-4]: "},
    {"components", TO_CUSTOM_COMPONENTS, "Select an action or a number [F/b/q/a/d/1-9]: "},
    {"component settings", TO_SETTINGS, "Select an action [F/b/q]: "},
    {"packages", TO_PACKAGES, "Select an action [F/b/q/s]: "},
};

// Q on a page ends like a completed wizard run: code 0, no error, a finished status, and /etc/apt and
// the packages as they were.
TEST_F(WizardPiped, QuitOnEachPage)
{
    const std::string apt = treeFingerprint(ETC_APT);
    const std::set<std::string> packages = installedPackages();
    for (const Page& page : PAGES) {
        SCOPED_TRACE(page.name);
        const ChildResult run = wizard(page.answers + "q\n");
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        const std::string::size_type asked = run.out.rfind(page.prompt);
        ASSERT_NE(asked, std::string::npos) << run.out;
        // Only the line ends of the answer and of the status record in text form follow.
        EXPECT_EQ(run.out.find_first_not_of('\n', asked + std::string(page.prompt).size()), std::string::npos)
            << run.out.substr(asked);
        EXPECT_NE(queryStatus().find("Kitwright finished."), std::string::npos);
        EXPECT_EQ(treeFingerprint(ETC_APT), apt);
        EXPECT_EQ(installedPackages(), packages);
        EXPECT_EQ(lastRecordedAction().actions, 0);
    }
}

// The end of the input on a page: code 1 and the error record of the lost session.
TEST_F(WizardPiped, EndOfInputOnEachPage)
{
    const std::string apt = treeFingerprint(ETC_APT);
    for (const Page& page : PAGES) {
        SCOPED_TRACE(page.name);
        const ChildResult run = wizard(page.answers);
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        const std::string::size_type asked = run.out.rfind(page.prompt);
        ASSERT_NE(asked, std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\nERROR: " + text("err_user_lost") + "\n", asked), std::string::npos)
            << run.out.substr(asked);
        EXPECT_NE(queryStatus().find("Kitwright failed: " + text("err_user_lost")), std::string::npos);
        EXPECT_EQ(treeFingerprint(ETC_APT), apt);
    }
}

// The component drawings of a run's output: the line of the tools component in each drawing of the
// components page's top level, in order.
std::vector<std::string> toolsLines(const std::string& out)
{
    std::vector<std::string> found;
    for (const std::string& line : lines(out))
        if (line.find(". [") != std::string::npos && line.find("] Administration tools") != std::string::npos)
            found.push_back(line);
    return found;
}

// BACK from the components page to the types page and FORWARD keeps a toggled request; another type
// applies the types again and resets the product's requests; BACK to the releases page and FORWARD with
// the same selection rebuilds nothing, and the installation that follows configures the product's sources.
TEST_F(WizardPiped, BackAndForwardRebuildOnlyWhatChanged)
{
    const std::set<std::string> before = installedPackages();
    const ChildResult run = wizard(TO_CUSTOM_COMPONENTS + "2\n"  // tools toggled
                                   + "b\n" + "\n"                // types page, forward unchanged
                                   + "b\n" + "1\n" + "\n"        // the first type: no components page
                                   + "b\n"                       // settings page back to the types page
                                   + "4\n" + "\n"                // Custom again
                                   + "b\n" + "b\n" + "\n"        // the releases page, forward unchanged
                                   + "\n" + "\n"                 // the types page and the components page
                                   + THROUGH_SETTINGS + LIST_AND_INSTALL);
    expectInstalled(run, before, packagesOf("core"));
    const std::string tools = packagesOf("tools").front();
    EXPECT_EQ(dpkgStates({tools}).count(tools), 0u);

    const std::vector<std::string> drawn = toolsLines(run.out);
    const std::vector<std::string> expected = {
        " 2. [ ] Administration tools", " 2. [*] Administration tools",  // first run, the toggle
        " 2. [*] Administration tools",                                  // back and forward: kept
        " 2. [ ] Administration tools",                                  // another type: reset
        " 2. [ ] Administration tools",                                  // back from the releases page
    };
    EXPECT_EQ(drawn, expected) << run.out;

    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "Product page: selected releases: "), 1u) << log;
    EXPECT_EQ(occurrences(log, "installation type: Custom\n"), 2u) << log;
    EXPECT_EQ(occurrences(log, "installation type: typical\n"), 1u) << log;
    EXPECT_EQ(occurrences(run.out, "Back up the panel database before upgrading."), 1u) << "built once";
    EXPECT_NE(readWholeFile(listFile())
                  .find("/builds/" + mirror.release(product, 1).get<std::string>("version") + "/debian-12-x86_64"),
              std::string::npos)
        << readWholeFile(listFile());
}

// Another release chosen after BACK to the releases page rebuilds the tree and configures that
// release's sources.
TEST_F(WizardPiped, AnotherReleaseRebuildsTheTree)
{
    const std::string olderVersion = mirror.release(product, 0).get<std::string>("version");
    // With all versions listed the newest (a beta) is ticked on line 2 and the oldest is line 4.
    const ChildResult run = wizard(TO_RELEASES + "\n"          // the beta
                                       + "b\n" + "4\n" + "\n"  // back from its types page; the oldest
                                       + "\n" + THROUGH_SETTINGS + LIST_AND_INSTALL,
                                   {"--all-versions"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "Product page: selected releases: "), 2u) << log;
    EXPECT_EQ(occurrences(log, "selected releases:  '" + older + "'"), 1u) << log;
    EXPECT_NE(run.out.find("Select the installation type for Zanth Cedar\n"), std::string::npos);
    EXPECT_NE(run.out.find("Select the installation type for Zanth Arbor\n"), std::string::npos);
    const std::string list = readWholeFile(listFile());
    EXPECT_NE(list.find("/builds/" + olderVersion + "/debian-12-x86_64"), std::string::npos) << list;
    EXPECT_EQ(occurrences(list, "deb "), occurrences(list, "/builds/" + olderVersion + "/")) << list;
    const std::string core = packagesOf("core").front();
    EXPECT_EQ(dpkgStates({core})[core], "ii " + mirror.debVersion(product, 0, core));
    EXPECT_EQ(lastRecordedAction().release["new_version"], older);
    EXPECT_EQ(filesEndingWith(ETC_APT, ".kw_back"), std::vector<std::string>{});
}

// The error reports filed so far, waiting a little for the utility that files them after a run.
std::vector<std::string> reportsAfterARun(size_t expected)
{
    for (int i = 0; i < 60 && filesEndingWith(REPORTS, ".xml").size() < expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Long enough for a report that should not come to show.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return filesEndingWith(REPORTS, ".xml");
}

// An unreadable catalogue: the question about the installer settings, then, whatever the answer, code 1,
// the load error in the record and no report, although feedback is enabled.
TEST_F(WizardPiped, AnUnreadableSourceFailsWithoutAReport)
{
    ASSERT_EQ(runKitwright({"--enable-feedback"}).exit_code, 0);
    TempDir catalogue;
    writeWholeFile(catalogue / "products.inf3", "<vendors><products><product id=");
    for (const std::string answers : {"n\n", "y\nq\n"}) {
        SCOPED_TRACE(answers);
        const ChildResult run = wizard("\n" + answers, {}, catalogue.path());
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        const std::string::size_type asked = run.out.find(text("question_show_settings"));
        ASSERT_NE(asked, std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\nERROR: ", asked), std::string::npos) << run.out;
        EXPECT_NE(queryStatus().find("Kitwright failed: "), std::string::npos);
        EXPECT_EQ(reportsAfterARun(0), std::vector<std::string>{});
    }
}

// A declined examination with feedback enabled: code 1, the stop text, the examination's warning
// report and no report for the stop.
TEST_F(WizardPiped, ADeclinedExaminationFilesOnlyItsWarning)
{
    ASSERT_EQ(runKitwright({"--enable-feedback"}).exit_code, 0);
    const std::string apt = treeFingerprint(ETC_APT);
    // The pre-installation check of the sixth component fails; the question, whose default is no,
    // takes only a typed answer.
    const ChildResult run = wizard(TO_CUSTOM_COMPONENTS + "6\n" + "\n" + "n\n");
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_TRUE(holdsMessage(run.out, "examine_unpassed")) << run.out;
    EXPECT_NE(run.out.find("ERROR: The installation was stopped by a user's request."), std::string::npos) << run.out;
    const std::vector<std::string> reports = reportsAfterARun(1);
    ASSERT_EQ(reports.size(), 1u);
    const ChildResult report = runProgram("xmllint", {"--xpath",
                                                      "concat(/error/severity, ' ', /error/component, ' ', "
                                                      "/error/additional_info/user_continued_installation)",
                                                      REPORTS + "/" + reports.front()});
    EXPECT_EQ(report.out, "warning precheck false\n") << report.err;
    EXPECT_EQ(treeFingerprint(ETC_APT), apt);
    EXPECT_NE(queryStatus().find("Kitwright failed: The installation was stopped by a user's request."),
              std::string::npos);
}

// While undecided the releases page asks about feedback once: the answer makes its flag file, and the
// next run does not ask.
TEST_F(WizardPiped, TheFeedbackQuestionIsAskedWhileUndecided)
{
    struct Case {
        const char* answer;
        const char* flag;
    };
    for (const Case& c :
         {Case{"\n", "feedback-enabled"}, Case{"y\n", "feedback-enabled"}, Case{"n\n", "feedback-disabled"}}) {
        SCOPED_TRACE(c.answer);
        ASSERT_EQ(runProgram("/bin/sh", {"-c", "rm -f /var/quillfern/feedback-*"}).exit_code, 0);
        const ChildResult asked = wizard(TO_RELEASES + "\n" + c.answer + "\n" + "q\n");
        EXPECT_EQ(asked.exit_code, 0) << asked.out << asked.err;
        EXPECT_EQ(occurrences(asked.out, text("ask_customer_feedback")), 1u) << asked.out;
        const std::string other = std::string(c.flag) == "feedback-enabled" ? "feedback-disabled" : "feedback-enabled";
        EXPECT_TRUE(boost::filesystem::exists("/var/quillfern/" + std::string(c.flag)));
        EXPECT_FALSE(boost::filesystem::exists("/var/quillfern/" + other));

        const ChildResult again = wizard(TO_TYPES + "q\n");
        EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
        EXPECT_EQ(again.out.find(text("ask_customer_feedback")), std::string::npos) << again.out;
    }
}

// A component that denies its implicit removal is installed (the backup add-on's package, which in this
// mirror conflicts with the web component's); the first type, which selects the web component, is not
// of the custom kind. After the denial the components page appears, and without the web component the
// installation goes on and leaves the denying component installed.
TEST_F(WizardPiped, ADeniedImplicitRemovalOpensTheComponentsPage)
{
    TempDir model;
    writeWholeFile(model / "model.json", R"({"component_changes": {"zanth-backup/backup": {
        "deny_implicit_removal": true,
        "packages": [{"name": "zanth-backup", "conflicts": ["zanth-web"]}]}}})");
    const GeneratedMirror denying({"--model", model / "model.json"});
    const std::string backup = denying.packages("zanth-backup", "backup").front();
    std::string deb;
    for (const auto& repository : denying.manifest().get_child("repositories"))
        for (const auto& package : repository.second.get_child("packages"))
            if (package.second.get<std::string>("name") == backup &&
                repository.second.get<std::string>("family") == "deb")
                deb = denying.path() + "/" + repository.second.get<std::string>("path") + "/" +
                      package.second.get<std::string>("file");
    const ChildResult dpkg = runProgram("dpkg", {"-i", deb});
    ASSERT_EQ(dpkg.exit_code, 0) << dpkg.out << dpkg.err;

    const std::set<std::string> before = installedPackages();
    const ChildResult run = wizard(TO_TYPES + "\n"              // the first type
                                       + "\n"                   // Enter after the denial
                                       + "9\n" + "1\n" + "b\n"  // the web component deselected
                                       + "\n" + THROUGH_SETTINGS + LIST_AND_INSTALL,
                                   {}, denying.path());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string::size_type denied = run.out.find(text("components_deny_implicit_remove"));
    ASSERT_NE(denied, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Backup manager (backup)", denied), std::string::npos);
    EXPECT_NE(run.out.find("Main components list for Zanth", denied), std::string::npos) << run.out;
    const std::string web = packagesOf("web").front();
    const std::string core = packagesOf("core").front();
    auto states = dpkgStates({web, core, backup});
    EXPECT_EQ(states.count(web), 0u);
    EXPECT_EQ(states[core].compare(0, 3, "ii "), 0) << states[core];
    EXPECT_EQ(states[backup].compare(0, 3, "ii "), 0) << states[backup];
}
}  // namespace
