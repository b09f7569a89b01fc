/*
 * Tests the text-mode installer dialog. Pure helpers such as parseAnswer, choiceList and
 * navigation are called directly. Every call that prints or reads runs in a child process fed a
 * chosen standard input, and the child's standard output is compared byte for byte with the
 * expected prompts, while what the body reports goes to standard error. End of input is expected
 * to surface as an error carrying the session-ended text, and a termination signal as
 * Progress::Interrupted. Passwords go through a separate probe program, once without a terminal
 * and once inside a tmux pane.
 */
#include "installer/TextDialog.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Progress.h"
#include "common/error.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/TmuxPane.h"
#include "tests/support/thrown.h"

namespace {

// A line of 79 equals signs, printed under each header title.
const std::string RULE(79, '=');
// The text of the error every prompt raises when standard input ends.
const std::string LOST = "You have just finished your session by pressing Ctrl + D.";
// A helper program that asks for a password and prints the result as "password=…".
const std::string PROBE = std::string(KW_TEST_TOOLS_DIR) + "/kw_password_probe";

// The codes and text of an error, or of an interruption, as one line for the parent to compare.
std::string outcome(const std::function<void()>& call)
{
    // Only error and Progress::Interrupted are turned into text; any other exception leaves the
    // call.
    try {
        call();
    } catch (const error& e) {
        std::ostringstream out;
        // The four codes are printed with no separator, so codes 4, 2, 1 and 1 read as "4211".
        out << "error " << e.e_class << e.e_rep << e.e_sys << e.e_supp << ": " << e.getText();
        return out.str();
    } catch (const Progress::Interrupted& e) {
        return "interrupted by " + std::to_string(e.signal);
    }
    return "returned";
}

// Runs the body in a child whose standard input carries the text; what the body prints after the
// page's own output goes to standard error, so standard output holds only the page's bytes.
ChildResult withInput(const std::string& input, const std::function<void()>& body, bool staysOpen = false)
{
    ChildOptions options;
    options.input = input;
    // When the input stays open, a read that has used up the text blocks instead of seeing end of
    // input. The signal tests need that.
    options.input_stays_open = staysOpen;
    return runInChild(
        [&body] {
            body();
            return 0;
        },
        options);
}

}  // namespace

// A single letter is upper-cased and its character code becomes the value. Only plain decimal
// digits make a number, and leading zeros are allowed. Everything else is NONE with value -1,
// including values above the int range, signs and spaces.
TEST(TextDialog, ParseAnswerTellsLettersNumbersAndNothing)
{
    struct Row {
        std::string text;
        int kind;
        int value;
    };
    const std::vector<Row> rows = {
        {"", TextDialog::Answer::NONE, -1},
        {"a", TextDialog::Answer::LETTER, 'A'},
        {"q", TextDialog::Answer::LETTER, 'Q'},
        {"Q", TextDialog::Answer::LETTER, 'Q'},
        {"ab", TextDialog::Answer::NONE, -1},
        {" 1", TextDialog::Answer::NONE, -1},
        {"1 ", TextDialog::Answer::NONE, -1},
        {"0", TextDialog::Answer::NUMBER, 0},
        {"7", TextDialog::Answer::NUMBER, 7},
        {"007", TextDialog::Answer::NUMBER, 7},
        {"12", TextDialog::Answer::NUMBER, 12},
        {"2147483647", TextDialog::Answer::NUMBER, 2147483647},
        {"2147483648", TextDialog::Answer::NONE, -1},
        {"99999999999999999999999", TextDialog::Answer::NONE, -1},  // beyond long: errno is set
        {"-1", TextDialog::Answer::NONE, -1},
        {"+1", TextDialog::Answer::NONE, -1},
        {"1a", TextDialog::Answer::NONE, -1},
        {"?", TextDialog::Answer::NONE, -1},
    };
    for (const Row& row : rows) {
        const TextDialog::Answer answer = TextDialog::parseAnswer(row.text);
        EXPECT_EQ(row.kind, answer.kind) << '"' << row.text << '"';
        EXPECT_EQ(row.value, answer.value) << '"' << row.text << '"';
    }
    EXPECT_TRUE(TextDialog::isLetter(TextDialog::parseAnswer("b")));
    EXPECT_EQ('B', TextDialog::letter(TextDialog::parseAnswer("b")));
    EXPECT_TRUE(TextDialog::isNumber(TextDialog::parseAnswer("3")));
    EXPECT_EQ(3, TextDialog::number(TextDialog::parseAnswer("3")));
}

// With zero numbers the result is "b/q". With n numbers, "/1" or "/1-n" is appended to the full
// list.
TEST(TextDialog, ChoiceListAppendsTheNumbers)
{
    EXPECT_EQ("b/q", TextDialog::choiceList("F/b/q/a/d", 0));
    EXPECT_EQ("F/b/q/a/d/1", TextDialog::choiceList("F/b/q/a/d", 1));
    EXPECT_EQ("F/b/q/a/d/1-12", TextDialog::choiceList("F/b/q/a/d", 12));
}

// With noClear set, five blank lines stand in for clearing the screen. Otherwise the "clear"
// program found through PATH is run.
TEST(TextDialog, HeaderClearsTheScreenOrPrintsBlankLines)
{
    const std::string page = "Title\n" + RULE + "\n\n";
    const ChildResult blank = runInChild([] {
        TextDialog::noClear = true;
        TextDialog::showHeader("Title");
        return 0;
    });
    EXPECT_EQ("\n\n\n\n\n" + page, blank.out);

    // "clear" is found through PATH: one that marks the screen, and none at all.
    TempDir bin;
    // The stub exits with 3, and the header carries on regardless. Without any clear program the
    // child still exits 0 and prints the page alone.
    writeWholeFile(bin / "clear", "#!/bin/sh\nprintf '<cleared>'\nexit 3\n");
    chmod((bin / "clear").c_str(), 0755);
    ChildOptions options;
    options.env = {{"PATH", bin.path().c_str()}};
    const auto header = [] {
        std::cout << "before ";
        TextDialog::showHeader("Title");
        return 0;
    };
    EXPECT_EQ("before <cleared>" + page, runInChild(header, options).out);
    options.env = {{"PATH", "/nonexistent"}};
    const ChildResult missing = runInChild(header, options);
    EXPECT_EQ(0, missing.exit_code);
    EXPECT_EQ("before " + page, missing.out);
}

// The four inputs are traced in order. An empty line takes the default "B" (kind 1, value 66). "f"
// is upper-cased to 70. "3" is a number (kind 2). "zz" is NONE (0:-1). An empty choice list prints
// no bracketed prompt.
TEST(TextDialog, AskActionPrintsTheChoicesAndTakesTheDefault)
{
    const ChildResult result = withInput("\nf\n3\nzz\n", [] {
        for (int i = 0; i < 4; ++i) {
            const TextDialog::Answer a = TextDialog::askAction(i == 3 ? "" : "F/b/q/1-3", "B");
            std::cerr << a.kind << ":" << a.value << ";";
        }
        std::cerr << outcome([] { TextDialog::askAction("F/q", "F"); });
    });
    const std::string choices = " [F/b/q/1-3]: ";
    // Only three of the four loop prompts appear, because the empty list prints nothing; the last
    // prompt comes from the call that hits end of input.
    EXPECT_EQ(choices + choices + choices + " [F/q]: ", result.out);
    EXPECT_EQ("1:66;1:70;2:3;0:-1;error 4211: " + LOST + "\n", result.err);
}

// The prompt shows the default in brackets only when there is one. An empty line returns the
// default, or an empty string when the default is empty.
TEST(TextDialog, AskTextShowsTheDefaultAndReturnsItForAnEmptyLine)
{
    const ChildResult result = withInput("\ntyped\n\nlast", [] {
        std::cerr << TextDialog::askText("Host", "example.org") << ";";
        std::cerr << TextDialog::askText("Host", "example.org") << ";";
        std::cerr << "[" << TextDialog::askText("Name", "") << "];";
        // A last line without its line end still counts; then the input has ended.
        std::cerr << TextDialog::askText("Name", "") << ";";
        std::cerr << outcome([] { TextDialog::askText("Name", "x"); });
    });
    EXPECT_EQ("Host [example.org]: Host [example.org]: Name: Name: Name [x]: ", result.out);
    EXPECT_EQ("example.org;typed;[];last;error 4211: " + LOST + "\n", result.err);
}

TEST(TextDialog, MessageDiscardsWhatIsTypedBeforeEnter)
{
    // Whatever is typed before Enter is thrown away. The next prompt reads the following line,
    // "next".
    const ChildResult result = withInput("ignored text\nnext\n", [] {
        TextDialog::showMessage("Something happened.");
        std::cerr << TextDialog::askText("Then", "") << ";";
        std::cerr << outcome([] { TextDialog::showMessage("Again."); });
    });
    EXPECT_EQ("\n\nSomething happened.\n(press Enter to continue) Then: \n\nAgain.\n(press Enter to continue) ",
              result.out);
    EXPECT_EQ("next;error 4211: " + LOST + "\n", result.err);

    // Text without a line end before the input ends is no Enter.
    EXPECT_EQ("error 4211: " + LOST + "\n",
              withInput("no line end", [] { std::cerr << outcome([] { TextDialog::showMessage("M"); }); }).err);
}

// A termination signal while a prompt waits on an open pipe stops the run; it is no end of input.
TEST(TextDialog, SignalsAtAWaitingPromptInterrupt)
{
    const std::vector<std::pair<std::string, std::function<void()>>> waits = {
        {"action", [] { TextDialog::askAction("F/q", "F"); }},
        {"text", [] { TextDialog::askText("Name", "x"); }},
        {"message", [] { TextDialog::showMessage("M"); }},
    };
    for (const auto& wait : waits) {
        for (int signal : {SIGINT, SIGTERM}) {
            const ChildResult result = withInput(
                "",
                [&wait, signal] {
                    // The progress handler must be installed first; it is what turns the signal
                    // into an interruption.
                    installProgressHandler();
                    SignalAtRead sender(signal);
                    std::cerr << outcome(wait.second);
                },
                true);
            EXPECT_EQ("interrupted by " + std::to_string(signal), result.err) << wait.first;
        }
    }
}

// SIGHUP while cancelling is unsafe is recorded but stops nothing: the read goes on and gets the
// answer written after the signal.
TEST(TextDialog, HangupDuringAnUnsafeStepDoesNotInterruptThePrompt)
{
    // The child makes its own pipe as standard input so it can write the answer itself once the
    // signal has gone. It returns 98 if that setup fails.
    const ChildResult result = runInChild([] {
        int fds[2];
        if (pipe(fds) != 0 || dup2(fds[0], 0) < 0)
            return 98;
        installProgressHandler();
        // With cancelling marked unsafe, the handler records SIGHUP instead of interrupting the
        // read.
        Progress().markCancelUnsafe();
        std::string answer;
        {
            const int writer = fds[1];
            // The callback writes the answer after the signal, so the read can only return if it
            // survived the hangup.
            SignalAtRead sender(SIGHUP, [writer] {
                if (write(writer, "typed\n", 6) != 6)
                    std::cerr << "write failed";
            });
            std::cerr << outcome([&answer] { answer = TextDialog::askText("Name", ""); });
            std::cerr << (sender.sent() ? " after SIGHUP: " : " without a signal: ") << answer;
        }
        return 0;
    });
    EXPECT_EQ("Name: ", result.out);
    EXPECT_EQ("returned after SIGHUP: typed", result.err);
}

// Without a terminal getpass reads standard input: the same answers give the same results.
TEST(TextDialog, PasswordsFromStandardInputWithoutATerminal)
{
    struct Row {
        std::string name;
        std::string defaultAnswer;
        std::string input;
        std::string out;
    };
    const std::string retype = "Retype password: ";
    const std::string mismatch = "The specified passwords do not match\n";
    // A default is shown as one asterisk per character, for example "sixsix" as six. An empty
    // entry takes the default with no retype. Without a default, an empty entry asks again, and a
    // mismatch prints the notice and starts over.
    const std::vector<Row> rows = {
        {"typed twice", "", "secret\nsecret\n", "Password: " + retype + "\npassword=secret\n"},
        {"a mismatch asks again", "", "one\ntwo\nthree\nthree\n",
         "Password: " + retype + mismatch + "Password: " + retype + "\npassword=three\n"},
        {"an empty entry without default asks again", "", "\nabc\nabc\n",
         "Password: Password: " + retype + "\npassword=abc\n"},
        {"an empty entry takes the default", "sixsix", "\n", "Password [******]: \npassword=sixsix\n"},
        {"the end of the input", "", "abc\n", "Password: " + retype + "\nerror 4 2 1 1: " + LOST + "\n"},
        {"the end of the input at the first entry", "dflt", "", "Password [****]: \nerror 4 2 1 1: " + LOST + "\n"},
    };
    for (const Row& row : rows) {
        // Each input is wrapped in single quotes, which keep its newlines. None of the rows
        // contain a quote.
        const std::string command = "printf '%s' '" + row.input + "' | setsid -w " + PROBE + " Password '" +
                                    row.defaultAnswer + "' 2>/dev/null";
        EXPECT_EQ(row.out, shellOutput(command)) << row.name;
    }
}

// On a terminal nothing typed is echoed; two different entries print the mismatch and ask again.
TEST(TextDialog, PasswordsOnATerminal)
{
    {
        // tmux gives the probe a real terminal, so typed text is not echoed. Only "password=pw2"
        // shows pw2, and the two mismatched entries never appear.
        TmuxPane pane(PROBE + " Password ''");
        pane.waitFor("Password:");
        pane.type("first");
        pane.waitFor("Retype password:");
        pane.type("other");
        pane.waitFor("Password:", 2);
        pane.type("pw2");
        pane.waitFor("Retype password:", 2);
        pane.type("pw2");
        const std::string screen = pane.waitFor("EXIT=");
        EXPECT_NE(std::string::npos, screen.find("password=pw2")) << screen;
        EXPECT_NE(std::string::npos, screen.find("EXIT=0")) << screen;
        EXPECT_EQ(1u, TmuxPane::count(screen, "The specified passwords do not match\n")) << screen;
        // The screen keeps no blanks at the ends of lines.
        EXPECT_EQ(2u, TmuxPane::count(screen, "Password:\n")) << screen;
        EXPECT_EQ(2u, TmuxPane::count(screen, "Retype password:\n")) << screen;
        EXPECT_EQ(std::string::npos, screen.find("first")) << screen;
        EXPECT_EQ(std::string::npos, screen.find("other")) << screen;
        EXPECT_EQ(1u, TmuxPane::count(screen, "pw2")) << screen;
    }
    {
        // On a terminal too, an empty entry takes the default without asking for a retype.
        TmuxPane pane(PROBE + " Password sixsix");
        pane.waitFor("Password [******]:");
        pane.type("");
        const std::string screen = pane.waitFor("EXIT=");
        EXPECT_NE(std::string::npos, screen.find("password=sixsix")) << screen;
        EXPECT_EQ(std::string::npos, screen.find("Retype")) << screen;
    }
}

// F or N means forward, B or P means back, and Q means quit, but only when that letter is in the
// offered set. Anything else, including numbers, empty text and two letters, is no move, shown as
// 0.
TEST(TextDialog, NavigationTakesTheOfferedMovesAndTheirSpellings)
{
    struct Row {
        std::string text;
        const char* offered;
        int move;  // 0: not a move of the page
    };
    const std::vector<Row> rows = {
        {"f", "FBQ", FORWARD}, {"N", "FBQ", FORWARD}, {"b", "FBQ", BACK}, {"p", "FBQ", BACK},
        {"Q", "FBQ", QUIT},    {"n", "BQ", 0},        {"P", "FQ", 0},     {"B", "Q", 0},
        {"S", "FBQ", 0},       {"1", "FBQ", 0},       {"", "FBQ", 0},     {"fb", "FBQ", 0},
    };
    for (const Row& row : rows) {
        const std::optional<DialogResult> move = TextDialog::navigation(TextDialog::parseAnswer(row.text), row.offered);
        EXPECT_EQ(row.move, move ? *move : 0) << '"' << row.text << "\" of " << row.offered;
    }
}

// A null key leaves its line out of the legend. The closing prompt is printed without a line end.
TEST(TextDialog, LegendLeavesOutTheCommandsNotOffered)
{
    const ChildResult result = runInChild([] {
        TextDialog::showLegend({"wizard_legend_f_forward", nullptr, "wizard_legend_q_quit"}, "wizard_prompt_action");
        return 0;
    });
    EXPECT_EQ("Available actions:\n(F) Go forward\n(Q) Cancel installation\n\nSelect an action", result.out);
}
