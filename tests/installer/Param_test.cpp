/*
 * Tests the installer's typed settings. Each setting is built for a component from the fixture and
 * offered texts through setValue, then asked for its validity, completeness, stored value, raw
 * text and error message. A table drives the per-type acceptance checks, with a new setting made
 * for each case so nothing carries over. Further tests cover how a refused text keeps the last
 * accepted value, how an installed owning component makes a setting read-only, how branches and
 * groups decide completeness, and how a ParamManager expands bracketed names in defaults, run in a
 * child process with its own home.
 */
#include "installer/Param.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Messages.h"
#include "common/Repository.h"
#include "installer/ParamBool.h"
#include "installer/ParamDomain.h"
#include "installer/ParamEmail.h"
#include "installer/ParamEnum.h"
#include "installer/ParamFloat.h"
#include "installer/ParamGroup.h"
#include "installer/ParamHidden.h"
#include "installer/ParamHostname.h"
#include "installer/ParamInteger.h"
#include "installer/ParamManager.h"
#include "installer/ParamPassword.h"
#include "installer/ParamPath.h"
#include "installer/ParamStatic.h"
#include "installer/ParamString.h"
#include "installer/ParamUrl.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ComponentTree.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/TempDir.h"
#include "tests/support/thrown.h"

namespace {

// Every test gets a new repository and product build with two components: "fresh", to be
// installed, and "old", already up to date. As the read-only test shows, a setting owned by "old"
// refuses changes.
struct ParamTest : ::testing::Test {
    Repository repository;
    boost::shared_ptr<Build> build = makeProductBuild(repository);
    boost::shared_ptr<KwComponent> fresh = componentInMode(repository, build, "fresh", KwComponent::INSTALL);
    boost::shared_ptr<KwComponent> installed = componentInMode(repository, build, "old", KwComponent::UP2DATE);
};

// The type table: every text is offered to a fresh setting of its type.
TEST_F(ParamTest, TypesAcceptAndStoreAsTheirChecksSay)
{
    TempDir dir;
    writeWholeFile(dir / "file", "x");
    // 252 letters plus ".com" is 256 bytes, too long for a whole name. long_label is 63 letters
    // plus ".com", so its first label is 63 characters and is accepted; one more letter makes it
    // 64 and it is refused.
    const std::string long_name = std::string(252, 'a') + ".com";  // 256 bytes
    const std::string long_label = std::string(63, 'a') + ".com";
    // Each maker returns a new setting, so every case starts from an empty, never-accepted state.
    typedef std::function<Param*()> maker_t;
    const auto c = fresh;
    const maker_t boolean = [c] { return new ParamBool(c, "b"); };
    // Empty bounds leave the integer unbounded. The table shows that "+" and "1-2" pass this
    // check, but "1e3", "5.0" and a leading space do not.
    const maker_t integer = [c] { return new ParamInteger(c, "i", "", ""); };
    // Both bounds are inclusive: -5 and 10 are accepted, while -6 and 11 are refused.
    const maker_t bounded = [c] { return new ParamInteger(c, "i", "-5", "10"); };
    // A bound that is not a number makes the check fail for every text, even "3".
    const maker_t bad_bound = [c] { return new ParamInteger(c, "i", "1x", ""); };
    const maker_t number = [c] { return new ParamFloat(c, "f", "", ""); };
    // The upper bound "2e1" is read as 20. So 1.5 and 20 are accepted, and 1.4 and 20.5 fall
    // outside.
    const maker_t at_least = [c] { return new ParamFloat(c, "f", "1.5", "2e1"); };
    // Minimum length 2, maximum 4, and only lowercase letters: "a", "abcde" and "aB" each break
    // one of the three rules.
    const maker_t text = [c] { return new ParamString(c, "s", "2", "4", "^[a-z]+$"); };
    const maker_t lines = [c] { return new ParamString(c, "s", "", "", "^[a-z]+$"); };
    const maker_t any_text = [c] { return new ParamString(c, "s", "", "", ""); };
    // The pattern is an unbalanced group, and a pattern that cannot be compiled refuses every
    // text.
    const maker_t bad_pattern = [c] { return new ParamString(c, "s", "", "", "(a"); };
    const maker_t email = [c] { return new ParamEmail(c, "e"); };
    const maker_t domain = [c] { return new ParamDomain(c, "d"); };
    const maker_t host = [c] { return new ParamHostname(c, "h"); };
    const maker_t path = [c] { return new ParamPath(c, "p", false); };
    const maker_t existing = [c] { return new ParamPath(c, "p", true); };
    const maker_t url = [c] { return new ParamUrl(c, "u"); };
    const maker_t choice = [c] {
        ParamEnum* e = new ParamEnum(c, "c");
        e->setChoices({{"a", "Apache"}, {"b", "Bee"}});
        return e;
    };
    const maker_t anything = [c] { return new ParamStatic(c, "t"); };
    struct Case {
        // Held by reference: the makers are locals of this test and outlive the case vector.
        const maker_t& make;
        std::string text;
        bool accepted;
        std::string stored;  // when accepted
    };
    const std::vector<Case> cases = {
        {boolean, "YES", true, "true"},
        {boolean, "Y", true, "true"},
        {boolean, "True", true, "true"},
        {boolean, "n", true, "false"},
        {boolean, "No", true, "false"},
        {boolean, "on", false, ""},
        {boolean, "", false, ""},
        {integer, "", true, ""},
        {integer, "-17", true, "-17"},
        {integer, "+", true, "+"},
        {integer, "1-2", true, "1-2"},
        {integer, "1e3", false, ""},
        {integer, "5.0", false, ""},
        {integer, " 5", false, ""},
        {bounded, "-5", true, "-5"},
        {bounded, "10", true, "10"},
        {bounded, "11", false, ""},
        {bounded, "-6", false, ""},
        {bad_bound, "3", false, ""},
        {number, "x 2", true, "x 2"},
        {number, "1e3", true, "1e3"},
        {number, ".5", true, ".5"},
        {number, "x", false, ""},
        {at_least, "1.4", false, ""},
        {at_least, "1.5", true, "1.5"},
        {at_least, "20", true, "20"},
        {at_least, "20.5", false, ""},
        {text, "ab", true, "ab"},
        {text, "abcd", true, "abcd"},
        {text, "a", false, ""},
        {text, "abcde", false, ""},
        {text, "aB", false, ""},
        {lines, "ab\nc d", true, "ab\nc d"},  // newline-sensitive: one matching line is enough
        {any_text, "", true, ""},
        {bad_pattern, "a", false, ""},
        {email, "a@b", true, "a@b"},
        {email, "a@b@c", false, ""},
        {email, "@b", false, ""},
        {email, "a@", false, ""},
        {domain, "example.com", true, "example.com"},
        {domain, "abcdefgh.com", true, "abcdefgh.com"},
        {domain, long_label, true, long_label},
        {domain, "a" + long_label, false, ""},  // a label of 64
        {domain, "localhost", false, ""},
        {domain, "-a.com", false, ""},
        {domain, "a-.com", false, ""},
        {domain, "a\\b.com", false, ""},
        {domain, long_name, false, ""},
        {domain, "localhost.rev", false, ""},
        {domain, "1.0.0.10.in-addr.arpa", false, ""},
        {host, "10.0.0.1", true, "10.0.0.1"},
        {host, "a1.2.3.4b", true, "a1.2.3.4b"},
        {host, "10.0.0", false, ""},  // numeric labels make no name: an address needs four numbers
        {host, "10.0", false, ""},
        {host, "a.b1", true, "a.b1"},
        {host, "localhost", false, ""},
        {host, "localhost.rev", false, ""},
        {url, "http://example.com/", true, "http://example.com/"},
        {url, "https://example.com/a/b", true, "https://example.com/a/b"},
        {url, "http://example.com", false, ""},
        {url, "example.com/", false, ""},
        {path, "/srv//data/", true, "/srv//data"},
        {path, "/srv/my data (old)/", true, "/srv/my data (old)"},
        {path, "/srv/data.d", false, ""},
        {path, "relative/dir", false, ""},
        {path, "//", false, ""},
        {path, "///x", true, "///x"},
        {path, dir.path(), true, dir.path()},
        {path, dir / "file", false, ""},
        {existing, dir.path(), true, dir.path()},
        {existing, dir / "missing", false, ""},
        {choice, "b", true, "b"},
        {choice, "Bee", false, ""},
        {choice, "B", false, ""},
        {anything, "whatever it is", true, "whatever it is"},
    };
    // For each case, the answer of setValue must agree with isValid and with the base
    // completeness. The stored value stays empty on refusal because the setting never accepted
    // anything before.
    for (const Case& k : cases) {
        const param_ptr_t setting(k.make());
        EXPECT_EQ(setting->setValue(k.text), k.accepted) << setting->getTypeName() << " " << k.text;
        EXPECT_EQ(setting->isValid(), k.accepted) << k.text;
        // The qualified call skips any override, so branch or group logic cannot change the
        // result. Only the setting's own value counts.
        EXPECT_EQ(setting->Param::isComplete(), k.accepted) << k.text;
        EXPECT_EQ(setting->getStoredValue(), k.stored) << setting->getTypeName() << " " << k.text;
        // The raw text is kept whether or not it was accepted.
        EXPECT_EQ(setting->getText(), k.text);
    }
}

// A refusal adds a detail to the setting's error text as "<error text> - <detail>". An accepted
// text then drops the detail again.
TEST_F(ParamTest, RefusalsTellWhyThroughTheErrorMessage)
{
    TempDir dir;
    writeWholeFile(dir / "file", "x");
    struct Case {
        Param* setting;
        std::string text;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {new ParamPassword(fresh, "pw", "8", "", ""), "abc",
         "The specified password is too short. The password should be at least 8 characters long."},
        {new ParamPassword(fresh, "pw", "", "4", ""), "abcde",
         "The specified password is too long. The password should be no longer than 4 characters."},
        {new ParamPassword(fresh, "pw", "", "", "^[a-z]+$"), "a b",
         "The specified password contains unsupported symbols."},
        {new ParamPassword(fresh, "pw", "eight", "", ""), "long enough",
         "The specified password could not be validated for an unknown reason."},
        {new ParamPassword(fresh, "pw", "", "", "(a"), "a",
         "The specified password could not be validated for an unknown reason."},
        {new ParamPath(fresh, "p", false), "relative", "The specified path is not full. Please specify a full path."},
        {new ParamPath(fresh, "p", false), dir / "file", "The specified path is not a directory."},
        {new ParamPath(fresh, "p", false), "/srv/\xc3\xa9",
         "The specified path contains unsupported characters. Only Latin alphabet characters are supported."},
        {new ParamPath(fresh, "p", true), "/srv/kitwright-missing", "The specified path does not exist."},
    };
    for (const Case& c : cases) {
        const param_ptr_t setting(c.setting);
        // setTexts sets the name, description and error text. The error text is the prefix of
        // every refusal message.
        setting->setTexts("Name", "Description", "Bad value");
        EXPECT_FALSE(setting->setValue(c.text)) << c.text;
        EXPECT_EQ(setting->getErrorMessage(), "Bad value - " + c.detail) << c.text;
        // The next check starts afresh: an accepted text leaves no detail behind.
        setting->setTexts("Name", "Description", "Bad value");
    }
    // After a refusal and then an accepted path, the message is the bare error text with no " - "
    // part.
    const param_ptr_t path(new ParamPath(fresh, "p", false));
    path->setTexts("", "", "Bad value");
    EXPECT_FALSE(path->setValue("relative"));
    EXPECT_TRUE(path->setValue("/srv"));
    EXPECT_EQ(path->getErrorMessage(), "Bad value");
}

// A refused text changes the raw text and validity but not the stored or current value.
TEST_F(ParamTest, ARefusedTextKeepsTheAcceptedValue)
{
    ParamInteger setting(fresh, "port", "", "");
    EXPECT_FALSE(setting.isComplete());
    EXPECT_TRUE(setting.setValue("80"));
    EXPECT_FALSE(setting.setValue("eighty"));
    EXPECT_EQ(setting.getStoredValue(), "80");
    EXPECT_EQ(setting.getValue(), "80");
    EXPECT_EQ(setting.getText(), "eighty");
    EXPECT_FALSE(setting.isValid());
    // Completeness follows the last accepted value, so the earlier "80" still counts here while
    // isValid reports the refusal.
    EXPECT_TRUE(setting.isComplete());  // set for good
}

// A setting is read-only when any of its components is installed. "both" has one fresh and one
// installed owner and is still read-only.
TEST_F(ParamTest, AnInstalledOwnerMakesTheSettingReadOnly)
{
    ParamString old(installed, "s", "", "", "");
    ParamString both(fresh, "s", "", "", "");
    both.addComponent(installed);
    ParamString mine(fresh, "s", "", "", "");
    EXPECT_TRUE(old.is_readonly());
    EXPECT_TRUE(both.is_readonly());
    EXPECT_FALSE(mine.is_readonly());
    // The change is refused with an error thrown from setValue. The raw text stays empty and the
    // setting stays incomplete afterwards.
    EXPECT_EQ(codes(caught([&] { old.setValue("x"); })), std::make_tuple(3, 1, 1, 2));
    EXPECT_EQ(caught([&] { old.setValue("x"); }).getText(), "Param::setValue: try to change read-only param\n");
    EXPECT_EQ(old.getText(), "");
    EXPECT_FALSE(old.isComplete());

    // Adding the component that already owns the setting throws and leaves the list at its single
    // entry.
    const error twice = caught([&] { mine.addComponent(fresh); });
    EXPECT_EQ(codes(twice), std::make_tuple(3, 1, 1, 2));
    EXPECT_EQ(twice.getText(), "Component fresh contains param s twice\n");
    EXPECT_EQ(mine.getComponents().size(), 1u);
}

// A group has a fixed id and fixed placeholder words in place of a name, error text and type name.
// Only its description comes from the constructor. The words are compared exactly.
TEST_F(ParamTest, GroupsAndTypeWords)
{
    const ParamGroup group(fresh, "Mail settings");
    EXPECT_EQ(group.getId(), "__SUBGROUP");
    EXPECT_EQ(group.getName(), "__group_cant_have_name__");
    EXPECT_EQ(group.getDescription(), "Mail settings");
    EXPECT_EQ(group.getErrorMessage(), "__group_cant_have_errmsg__");
    EXPECT_EQ(group.getTypeName(), "__group_no_type__doh1Oolo__");
    EXPECT_EQ(ParamHidden(fresh, "h").getTypeName(), "__type_hidden__tei9Rae9__");
    EXPECT_EQ(ParamStatic(fresh, "t").getTypeName(), "static-text");
}

// A flag is complete only when it has a value and the branch for that value is complete.
TEST_F(ParamTest, BranchesDecideCompleteness)
{
    const boost::shared_ptr<ParamBool> flag(new ParamBool(fresh, "flag"));
    const param_ptr_t nested(new ParamString(fresh, "nested", "", "", ""));
    flag->addToBranch("true", nested);
    EXPECT_FALSE(flag->isComplete());
    flag->setValue("yes");
    EXPECT_FALSE(flag->isComplete());  // its branch is not
    nested->setValue("x");
    EXPECT_TRUE(flag->isComplete());
    const boost::shared_ptr<ParamBool> off(new ParamBool(fresh, "off"));
    // This branch hangs under "true" and is never filled. Setting the flag to "false" leaves it
    // out, so the flag is complete anyway.
    off->addToBranch("true", param_ptr_t(new ParamString(fresh, "never", "", "", "")));
    off->setValue("false");
    EXPECT_TRUE(off->isComplete());

    // A group, which nothing gives a value, is complete when its settings are.
    ParamGroup group(fresh, "");
    // With no members the group is complete at once. Adding an empty member makes it incomplete
    // until the member gets a value.
    EXPECT_TRUE(group.isComplete());
    const param_ptr_t member(new ParamString(fresh, "member", "", "", ""));
    group.addToBranch("", member);
    EXPECT_FALSE(group.isComplete());
    member->setValue("x");
    EXPECT_TRUE(group.isComplete());
    // The base check still says no, because the group itself never holds a value.
    EXPECT_FALSE(group.Param::isComplete());
    EXPECT_EQ(flag->getBranch("true").size(), 1u);
    // Asking for a branch that was never added throws instead of returning an empty list.
    EXPECT_EQ(codes(caught([&] { flag->getBranch("false"); })), std::make_tuple(3, 1, 1, 3));
}

TEST_F(ParamTest, DefaultsExpandVariablesAndTopLevelSettings)
{
    ParamString lone(fresh, "lone", "", "", "");
    // Without a default, getDefault throws, while getValue quietly returns an empty string.
    const error none = caught([&] { lone.getDefault(); });
    EXPECT_EQ(codes(none), std::make_tuple(3, 1, 1, 3));
    EXPECT_EQ(none.getText(), "Param::getDefault - default value is not set for opton lone\n");
    EXPECT_EQ(lone.getValue(), "");
    lone.setDefault("[other]");
    EXPECT_EQ(lone.getDefault(), "[other]");  // no manager: as written

    // In a home of its own: the manager saves when it ends.
    const PrivateHome home;
    // Running in a child confines the locale change and whatever the manager writes at its end to
    // that process and the private home.
    const ChildResult result = runChecksInChild(
        [this] {
            // The locale is what [LOCALE] expands to: pt_BR.UTF-8 gives "pt-BR".
            Messages::setLocale("pt_BR.UTF-8");
            ParamManager manager;
            tinybind::Document document;
            ASSERT_TRUE(
                document.parse_text("<settings>"
                                    "<setting id='admin_email' type='email' default-value='root@[host]'/>"
                                    "<setting id='host' type='domain-name'/>"
                                    "<setting id='docs' type='string' default-value='[LOCALE]/docs'/>"
                                    "<setting id='mail' type='string' default-value='[admin_email] [missing]'/>"
                                    "<setting id='a' type='string' default-value=''/>"
                                    "<setting id='b' type='string' default-value='bee'/>"
                                    "<setting id='both' type='string' default-value='[a]/[b]'/>"
                                    "<setting id='x' type='string' default-value='&lt;[y]&gt;'/>"
                                    "<setting id='y' type='string' default-value='{[x]}'/>"
                                    "<setting id='self' type='string' default-value='[self]!'/>"
                                    "</settings>"));
            // The manager makes one setting per element in document order, which the indices below
            // rely on.
            manager.createParams(fresh, document.get_root("settings"));
            const params_t& all = manager.getParams();
            ASSERT_EQ(all.size(), 10u);
            const param_ptr_t admin = all[0], host = all[1], docs = all[2], mail = all[3], both = all[6], x = all[7],
                              y = all[8], self = all[9];
            EXPECT_EQ(docs->getDefault(), "pt-BR/docs");
            // admin_email falls back to its default "root@[host]". host has neither value nor
            // default and expands to nothing. [missing] names no setting and is kept as written.
            EXPECT_EQ(mail->getDefault(), "root@ [missing]");  // neither value nor default: empty
            host->setDefault("example.com");
            EXPECT_EQ(mail->getDefault(), "root@example.com [missing]");  // the incomplete one's default
            admin->setValue("me@example.org");
            // A value, once set, takes the place of the default in the expansion.
            EXPECT_EQ(mail->getDefault(), "me@example.org [missing]");
            // mail has no value of its own, so its value is its expanded default.
            EXPECT_EQ(mail->getValue(), "me@example.org [missing]");
            // a expands to an empty string and b to "bee", giving "/bee".
            EXPECT_EQ(both->getDefault(), "/bee");
            // x and y refer to each other. Expanding x inserts y's "{[x]}", and the inner [x] is
            // left as written, giving "<{[x]}>". The same applies the other way round for y.
            EXPECT_EQ(x->getDefault(), "<{[x]}>");
            EXPECT_EQ(y->getDefault(), "{<[y]>}");
            EXPECT_EQ(self->getDefault(), "[self]!");
            EXPECT_EQ(self->getDefault(), "[self]!");  // the cut leaves no mark behind
        },
        home.options);
    // A non-zero exit means a check failed in the child, whose output is printed for the report.
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

}  // namespace
