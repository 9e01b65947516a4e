// A private tmux server with one pane, for tests that need a real terminal:
// start a command, read the screen (or every byte the command wrote), type
// keys, resize.
#pragma once

#include "files.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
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

// The pane's size and what its command sees, and what Start adds around the
// command.
struct TPaneSetup {
    int Cols = 80;
    int Rows = 25;
    std::string Term = "xterm-256color";
    // The console draws UTF-8 only where the locale says so.
    std::string Lang = "C.UTF-8";
    // Every byte the command writes to the terminal is kept (Raw), from its
    // very first: the command starts only once tmux's capture has.
    bool Capture = false;
    // The terminal's settings go to stty.before and stty.after in the
    // folder, before the command and after it.
    bool Settings = false;
    // "EXIT:<code>" is shown after the command's end and the pane stays
    // (always so with Capture or Settings).
    bool MarkExit = false;
    // Screen keeps each row's trailing blanks (capture-pane -N).
    bool Blanks = false;
};

class TTmux {
  public:
    // A capture spawns tmux: the waits on a pane poll at this pace.
    static constexpr std::chrono::milliseconds Poll{50};

    explicit TTmux(TPaneSetup wanted = {}) : Setup(std::move(wanted)) {
        static int serial = 0;
        Socket = "zavrin-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    }
    ~TTmux() {
        Tmux("kill-server");
        // tmux leaves the socket file behind.
        const char* tmp = std::getenv("TMUX_TMPDIR");
        std::error_code ignored;
        std::filesystem::remove(
            std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
                ("tmux-" + std::to_string(getuid())) / Socket,
            ignored);
    }
    TTmux(const TTmux&) = delete;
    TTmux& operator=(const TTmux&) = delete;

    static bool Available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }
    // WaitUntil at the pace of a pane.
    template <class TDone> static bool WaitUntil(TDone&& done, int seconds = 20) {
        return ::WaitUntil(std::forward<TDone>(done), seconds, Poll);
    }

    // Runs the shell command in the pane, in folder (Dir when empty),
    // with the setup's TERM and LANG.
    void Start(const std::string& command, const std::filesystem::path& folder = {}) {
        const bool exitShown = Setup.MarkExit || Setup.Capture || Setup.Settings;
        std::string script;
        if (Setup.Capture)
            script +=
                "while [ ! -e " + ShellQuote((Dir / ".go").string()) + " ]; do sleep 0.02; done; ";
        script += "LANG=" + Setup.Lang + "; TERM=" + Setup.Term + "; export LANG TERM; ";
        if (Setup.Settings) script += "stty -g > stty.before; ";
        script += command;
        if (exitShown) script += "; echo \"EXIT:$?\"";
        if (Setup.Settings) script += "; stty -g > stty.after";
        if (exitShown) script += "; exec sleep 600";
        const std::filesystem::path cwd = folder.empty() ? Dir : folder;
        Tmux("-f /dev/null new-session -d -x " + std::to_string(Setup.Cols) + " -y " +
             std::to_string(Setup.Rows) + " -c " + ShellQuote(cwd.string()) + " " +
             ShellQuote(script));
        Tmux("set-option -g remain-on-exit on");
        if (Setup.Capture) {
            Tmux("pipe-pane -t 0 -o " + ShellQuote("cat > " + ShellQuote((Dir / ".raw").string())));
            std::ofstream(Dir / ".go").flush();
        }
    }

    // The rows the pane shows now; with escapes, the SGR sequences of their
    // colours too.
    std::string Screen(bool escapes = false) {
        return Tmux(std::string("capture-pane -p") + (Setup.Blanks ? " -N" : "") +
                    (escapes ? " -e" : "") + " -t 0");
    }
    // Row N (1-based) without its trailing blanks.
    std::string Line(int row) {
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
    // The scrollback and the screen, as rows of the terminal; joined puts
    // each row that the terminal wrapped back together with the next.
    std::string History(bool joined = false) {
        return Tmux(std::string("capture-pane -p -S -") + (joined ? " -J" : "") + " -t 0");
    }
    // Every byte the command wrote to the terminal so far (with Capture).
    std::string Raw() { return File(".raw"); }
    std::string File(const std::string& name) { return ReadFileBytes(Dir / name); }
    // A tmux format of the pane, such as #{alternate_on} or #{pane_tty}.
    std::string Show(const std::string& format) {
        std::string out = Tmux("display-message -p -t 0 " + ShellQuote(format));
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // The pane's process id, for signals.
    int PanePid() { return std::atoi(Show("#{pane_pid}").c_str()); }
    // The terminal's settings as stty prints them for a later restore.
    std::string Settings() { return RunCommand("stty -g -F " + Show("#{pane_tty}")); }

    void Keys(const std::string& literal) { Tmux("send-keys -t 0 -l " + ShellQuote(literal)); }
    void Key(const std::string& name) { Tmux("send-keys -t 0 " + name); }
    void Resize(int cols, int rows) {
        Tmux("resize-window -t 0 -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }

    // Polls until the screen holds the text; false after the deadline.
    bool WaitFor(const std::string& text, int seconds = 20) {
        return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, seconds);
    }
    // Waits for the command's end (MarkExit) and, with Capture, for its
    // output to reach the capture.
    bool WaitForExit(int seconds = 20) {
        return WaitFor("EXIT:", seconds) &&
               (!Setup.Capture ||
                WaitUntil([&] { return Raw().find("EXIT:") != std::string::npos; }, 5));
    }
    // The code after "EXIT:", or -1.
    int ExitCode() {
        std::smatch m;
        const std::string screen = History();
        return std::regex_search(screen, m, std::regex("EXIT:([0-9]+)")) ? std::stoi(m[1]) : -1;
    }

  private:
    TTempDir Temp{"pane"};

  public:
    // The pane's own folder, removed with it.
    const std::filesystem::path& Dir = Temp.Path;

  private:
    std::string Tmux(const std::string& args) {
        return RunCommand("LANG=C.UTF-8 tmux -L " + Socket + " " + args + " 2>/dev/null");
    }
    TPaneSetup Setup;
    std::string Socket;
};
