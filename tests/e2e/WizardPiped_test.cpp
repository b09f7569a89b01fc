// The console wizard of the built program driven through a pipe, inside a throw-away overlay of /:
// `setsid kitwright --no-clear` with the answers on standard input, so that there is no terminal (the
// pager copies to standard output). dpkg-query, sha256sum over /etc/apt, the action-time record, the
// status query, the filed error reports and the log judge each run.
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/EndToEnd.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tool.h"

namespace {

const std::string ETC_APT = "/etc/apt";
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
    const std::string product = mirror.list("products", "id").front();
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

}  // namespace
