// A private tmux server with one pane of any size, whose command sees the
// TERM and LANG it is given, and everything the command writes to the
// terminal kept as bytes (tmux pipe-pane): for tests of what a program sends
// to a terminal, not only of what the terminal then shows.
#pragma once

#include "tmux.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>

class TRawPane {
  public:
    TRawPane(int cols, int rows, std::string term, std::string lang = "C.UTF-8")
        : Cols(cols), Rows(rows), Term(std::move(term)), Lang(std::move(lang)) {
        static int serial = 0;
        Socket = "zavrin-raw-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        char tmpl[] = "/tmp/zavrin-raw-XXXXXX";
        Dir = mkdtemp(tmpl);
    }
    ~TRawPane() {
        Tmux("kill-server");
        const char* tmp = std::getenv("TMUX_TMPDIR");
        std::error_code ignored;
        std::filesystem::remove(
            std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
                ("tmux-" + std::to_string(getuid())) / Socket,
            ignored);
        std::filesystem::remove_all(Dir, ignored);
    }
    TRawPane(const TRawPane&) = delete;
    TRawPane& operator=(const TRawPane&) = delete;

    // Runs the shell command in the pane, in Dir, once the capture of its
    // output has started; "EXIT:<code>" follows its end on the terminal.
    void Start(const std::string& command) {
        const std::string script = "while [ ! -e .go ]; do sleep 0.02; done; LANG=" + Lang +
                                   "; TERM=" + Term + "; export LANG TERM; " + command +
                                   "; echo \"EXIT:$?\"; exec sleep 600";
        Tmux("-f /dev/null new-session -d -x " + std::to_string(Cols) + " -y " +
             std::to_string(Rows) + " -c " + ShellQuote(Dir.string()) + " " + ShellQuote(script));
        Tmux("pipe-pane -t 0 -o " + ShellQuote("cat > " + ShellQuote((Dir / ".raw").string())));
        std::ofstream(Dir / ".go").flush();
    }
    // The rows the pane shows now.
    std::string Screen() { return Tmux("capture-pane -p -t 0"); }
    // Row N (1-based) without its trailing blanks.
    std::string Line(int n) {
        const std::string screen = Screen();
        std::size_t start = 0;
        for (int r = 1; r < n && start != std::string::npos; ++r) {
            start = screen.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) return "";
        std::string line = screen.substr(start, screen.find('\n', start) - start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
    // The scrollback and the screen, as rows of the terminal; Joined puts
    // each row that the terminal wrapped back together with the next.
    std::string History(bool joined = false) {
        return Tmux(std::string("capture-pane -p -S -") + (joined ? " -J" : "") + " -t 0");
    }
    // Every byte the command wrote to the terminal so far.
    std::string Raw() { return File(".raw"); }
    std::string File(const std::string& name) {
        std::ifstream in(Dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Keys(const std::string& literal) { Tmux("send-keys -t 0 -l " + ShellQuote(literal)); }
    void Key(const std::string& name) { Tmux("send-keys -t 0 " + name); }
    void Resize(int cols, int rows) {
        Tmux("resize-window -t 0 -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }
    bool WaitFor(const std::string& text, int seconds = 20) {
        return TTmux::WaitUntil([&] { return Screen().find(text) != std::string::npos; }, seconds);
    }
    // Waits for the command's end and for its output to reach the capture.
    bool WaitForExit(int seconds = 20) {
        return WaitFor("EXIT:", seconds) &&
               TTmux::WaitUntil([&] { return Raw().find("EXIT:") != std::string::npos; }, 5);
    }
    // The code after "EXIT:", or -1.
    int ExitCode() {
        std::smatch m;
        const std::string screen = History();
        return std::regex_search(screen, m, std::regex("EXIT:([0-9]+)")) ? std::stoi(m[1]) : -1;
    }

    std::filesystem::path Dir;

  private:
    std::string Tmux(const std::string& args) {
        return RunCommand("LANG=C.UTF-8 tmux -L " + Socket + " " + args + " 2>/dev/null");
    }
    int Cols, Rows;
    std::string Term, Lang, Socket;
};
