#ifndef KW_TESTS_SUPPORT_TMUXPANE_H
#define KW_TESTS_SUPPORT_TMUXPANE_H

#include <cstddef>
#include <string>

// A private tmux server with a command in its one pane, a terminal of that size: keys typed there,
// the screen read back. The pane shows "EXIT=<code>" after the command and stays a minute.
//
// Or, for a whole program driven like a person at a terminal: the pane stays when the program ends
// (remain-on-exit), the command writes the program's exit code into a file, and every wait polls the
// screen against a deadline instead of sleeping.
class TmuxPane {
public:
    // A server of its own per pane: a new server under the name of one just killed can meet it
    // still exiting and go down with it.
    explicit TmuxPane(const std::string& command, int columns = 100, int rows = 30);
    // The /bin/sh command line in a pane that remains; "$?" of the command goes into `exitCodeFile`.
    // The screen is read with wrapped lines joined and the blanks at their ends kept.
    TmuxPane(const std::string& command, int columns, int rows, const std::string& exitCodeFile);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // Types the text (literally) and Enter.
    void type(const std::string& text);
    // Types the text (literally) alone.
    void press(const std::string& keys);
    std::string screen();
    // The screen once it shows the text `times` times (ten seconds at most). The screen keeps no
    // blanks at the ends of lines.
    std::string waitFor(const std::string& text, size_t times = 1);

    // The screen once it ends with a match of the regular expression (blank lines and blanks after
    // it aside), as a prompt waiting for its answer does; throws with the screen after the seconds.
    std::string waitForPrompt(const std::string& pattern, int seconds = 60);
    // Types the text and Enter, or sends the named key (e.g. "C-c", "q"), then waits until the screen
    // has changed (the echo or the program's answer), so that the next wait does not meet the prompt
    // that was just answered.
    void answer(const std::string& text);
    void sendKey(const std::string& name);
    // The exit code that the command wrote; throws when it has not come within the seconds.
    int exitCode(int seconds = 60);

    // How often the part occurs in the text, overlaps included.
    static size_t count(const std::string& text, const std::string& part);

private:
    void tmux(const std::string& arguments);
    void waitForChange(const std::string& before);

    std::string server;
    std::string exitCodeFile;  // empty: the pane of the first constructor
};

#endif
