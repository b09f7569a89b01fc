/*
 * Runs a command inside a tmux server of its own and drives it through shell command lines built
 * as strings. Each pane gets a server name from the process id and a counter. Every tmux call goes
 * through the -L socket of that name, and the destructor kills that server. Keys go in with
 * send-keys and the screen comes back from capture-pane. The waits poll that capture until a
 * count, a regex or a change holds; waitFor gives up quietly at its deadline, while the others
 * throw with the last screen.
 */
#include "tests/support/TmuxPane.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "common/fileops.h"
#include "common/textutils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Panes made so far in this process; with the pid it keeps server names apart, e.g. pid 4242 gives
// kw-test-4242-1, then kw-test-4242-2.
int panes = 0;

std::string serverName()
{
    return "kw-test-" + std::to_string(getpid()) + "-" + std::to_string(++panes);
}

// Polls the check every 20 ms until it holds or the seconds have passed.
template <typename Check>
bool pollUntil(int seconds, Check check)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        usleep(20000);
    }
    return true;
}

}  // namespace

TmuxPane::TmuxPane(const std::string& command, int columns, int rows) : server(serverName())
{
    // The backslash keeps $? from expanding in the shell that runs tmux, so the pane's own shell
    // expands it after the command ends.
    tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " \"" + command +
         "; echo EXIT=\\$?; sleep 60\"");
}

// The session is named kw so that set-option can target its window.
TmuxPane::TmuxPane(const std::string& command, int columns, int rows, const std::string& exitCodeFile_)
    : server(serverName()), exitCodeFile(exitCodeFile_)
{
    // The option is set in the same command list as the session, before the server's loop could see
    // a quick command end.
    tmux("-f /dev/null new-session -d -s kw -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
         shell_word(command + "; echo $? >" + shell_word(exitCodeFile)) + " \\; set-option -w -t kw remain-on-exit on");
}

TmuxPane::~TmuxPane()
{
    tmux("kill-server");
}

void TmuxPane::type(const std::string& text)
{
    if (!text.empty())
        press(text);
    // Enter goes without -l, so tmux sends the key itself and not the five letters.
    tmux("send-keys -t 0 Enter");
}

void TmuxPane::press(const std::string& keys)
{
    // -l keeps words such as Enter or C-c in the text from being read as key names.
    tmux("send-keys -t 0 -l " + shell_word(keys));
}

std::string TmuxPane::screen()
{
    return shellOutput("tmux -L " + server + " capture-pane -p " + (exitCodeFile.empty() ? "" : "-J ") + "-t 0");
}

std::string TmuxPane::waitFor(const std::string& text, size_t times)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string shown = screen();
    // At the deadline the last screen is returned without throwing, so callers must check the
    // count themselves.
    while (count(shown, text) < times && std::chrono::steady_clock::now() < deadline) {
        usleep(20000);
        shown = screen();
    }
    return shown;
}

std::string TmuxPane::waitForPrompt(const std::string& pattern, int seconds)
{
    // The group keeps every alternative anchored: "a|b" becomes (a|b)\s*$, whereas a|b\s*$ would
    // match "a" anywhere.
    const std::regex prompt("(" + pattern + ")\\s*$");
    std::string shown;
    if (!pollUntil(seconds, [&] { return std::regex_search(shown = screen(), prompt); }))
        throw std::runtime_error("no prompt /" + pattern + "/ within " + std::to_string(seconds) + " s; the screen:\n" +
                                 shown);
    return shown;
}

void TmuxPane::answer(const std::string& text)
{
    // Taken before typing; otherwise the echo could already be in it, and the wait would see no
    // change.
    const std::string before = screen();
    type(text);
    waitForChange(before);
}

void TmuxPane::sendKey(const std::string& name)
{
    const std::string before = screen();
    tmux("send-keys -t 0 " + shell_word(name));
    waitForChange(before);
}

void TmuxPane::waitForChange(const std::string& before)
{
    std::string shown;
    if (!pollUntil(60, [&] { return (shown = screen()) != before; }))
        throw std::runtime_error("the screen did not change within 60 s:\n" + shown);
}

int TmuxPane::exitCode(int seconds)
{
    // The line is complete once its line end is there.
    std::string code;
    if (!pollUntil(seconds, [&] {
            // The file can exist before the shell has finished writing it, hence the newline
            // check; atoi reads "3\n" as 3.
            code = fileops::exists(exitCodeFile) ? readWholeFile(exitCodeFile) : "";
            return !code.empty() && code.back() == '\n';
        }))
        throw std::runtime_error("no exit code within " + std::to_string(seconds) + " s; the screen:\n" + screen());
    return std::atoi(code.c_str());
}

size_t TmuxPane::count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // Restarting at at + 1 counts overlaps: count("aaa", "aa") is 2; an empty part counts
    // text.size() + 1.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

void TmuxPane::tmux(const std::string& arguments)
{
    // 2>&1 merges errors into the output, which is dropped here.
    shellOutput("tmux -L " + server + " " + arguments + " 2>&1");
}
