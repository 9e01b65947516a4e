// A private tmux server with one 80x25 pane, for tests that need a real
// terminal: start a command, read the screen, type keys.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

inline std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 4096> buf{};
        std::size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        pclose(p);
    }
    return out;
}

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class TTmux {
  public:
    TTmux() {
        static int serial = 0;
        Socket = "zavrin-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    }
    ~TTmux() {
        Tmux("kill-server");
        const char* dir = std::getenv("TMUX_TMPDIR");
        const std::string base = dir != nullptr ? dir : "/tmp";
        unlink((base + "/tmux-" + std::to_string(getuid()) + "/" + Socket).c_str());
    }
    TTmux(const TTmux&) = delete;
    TTmux& operator=(const TTmux&) = delete;

    static bool Available() { return system("command -v tmux >/dev/null 2>&1") == 0; }

    // Runs the shell command in a new 80x25 pane, in folder cwd, with a
    // UTF-8 locale: the console draws UTF-8 only where the locale says so.
    void Start(const std::string& command, const std::string& cwd) {
        Tmux("-f /dev/null new-session -d -x 80 -y 25 -c " + ShellQuote(cwd) + " " +
             ShellQuote("LANG=C.UTF-8; TERM=xterm-256color; export LANG TERM; " + command));
        Tmux("set-option -g remain-on-exit on");
    }
    // The pane's 25 rows; with escapes, the SGR sequences of its colours too.
    std::string Screen(bool escapes = false) {
        return Tmux(std::string("capture-pane -p") + (escapes ? " -e" : "") + " -t 0");
    }
    std::string Line(int row) { // 1-based
        const std::string screen = Screen();
        std::size_t start = 0;
        for (int r = 1; r < row && start != std::string::npos; ++r) {
            start = screen.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) return "";
        const std::size_t end = screen.find('\n', start);
        std::string line = screen.substr(start, end == std::string::npos ? end : end - start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
    void Keys(const std::string& literal) { Tmux("send-keys -t 0 -l " + ShellQuote(literal)); }
    void Key(const std::string& name) { Tmux("send-keys -t 0 " + name); }
    // The pane's process id, for signals.
    int PanePid() { return std::atoi(Tmux("display-message -p -t 0 '#{pane_pid}'").c_str()); }

    // Polls until the screen holds the text; false after the deadline.
    bool WaitFor(const std::string& text, int seconds = 20) {
        return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, seconds);
    }
    static bool WaitUntil(const std::function<bool()>& done, int seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

  private:
    std::string Tmux(const std::string& args) {
        return RunCommand("LANG=C.UTF-8 tmux -L " + Socket + " " + args + " 2>/dev/null");
    }
    std::string Socket;
};
