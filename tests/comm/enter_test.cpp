// The Enter rule through each kind's real port: what a caller types on the
// far end of the connection, as the door's key reads take it.
#include "comm/comm.h"

#include "serial/pty.h"
#include "telnet/telnettest.h"

#include <cstdio>
#include <functional>

namespace {

// What the caller sends in one write, and what of it the door must take.
// Each step's bytes reach the port in a read of their own: the next step is
// sent only once the port has taken this one's.
struct TStep {
    std::string Send;
    std::string Kept;
};

struct TEnterCase {
    const char* Name;
    std::vector<TStep> Steps;
};

const std::string Nul(1, '\0');

// Every row ends with a plain byte, so that each step keeps something to
// wait for and a byte that should have gone shows in front of it.
const std::vector<TEnterCase> EnterCases = {
    {"CrLf", {{"a\r\nb", "a\rb"}}},
    {"CrNul", {{"a\r" + Nul + "b", "a\rb"}}},
    {"CrThenLfInTheNextRead", {{"a\r", "a\r"}, {"\nb", "b"}}},
    {"CrThenNulInTheNextRead", {{"a\r", "a\r"}, {Nul + "b", "b"}}},
    {"LoneLf", {{"a\nb", "a\nb"}}},
    {"LoneNul", {{"a" + Nul + "b", "a" + Nul + "b"}}},
    {"CrCrLf", {{"\r\r\nb", "\r\rb"}}},
    {"OnlyTheFirstLfAfterCr", {{"\r\n\nb", "\r\nb"}}},
    {"TwoEnters", {{"\r\n\r" + Nul + "b", "\r\rb"}}},
};

// A kind's port opened through the front, as the door opens it, with the
// caller's end of its connection.
struct TCallerLine {
    TConnection Conn;
    TPty Pty;
    int Pair[2] = {-1, -1};
    int SavedIn = -1;
    int SavedOut = -1;
    int Caller = -1;

    ~TCallerLine() {
        CommDone();
        RestoreStdio();
        for (const int fd : Pair) {
            if (fd >= 0) close(fd);
        }
    }
    void OpenSocket(std::int32_t type) {
        Conn.Open();
        CommCreate(type);
        CommSetDontClose(true);
        CommOpenQuick(Conn.Server);
        Caller = Conn.Client;
    }
    void OpenSerial() {
        CommCreate(1);
        CommSetDontClose(true);
        CommOpenQuick(Pty.Slave);
        Caller = Pty.Master;
    }
    // The standard streams are the test's own: they are lent to one end of
    // a socket pair for as long as the port runs. Nothing may report into
    // them meanwhile, so the rows check only after RestoreStdio.
    void OpenStdio() {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0) return;
        std::fflush(stdout);
        SavedIn = dup(STDIN_FILENO);
        SavedOut = dup(STDOUT_FILENO);
        dup2(Pair[0], STDIN_FILENO);
        dup2(Pair[0], STDOUT_FILENO);
        CommCreate(CommStdioType);
        CommOpenQuick(-1);
        Caller = Pair[1];
    }
    void RestoreStdio() {
        if (SavedIn < 0) return;
        CommDone();
        dup2(SavedIn, STDIN_FILENO);
        dup2(SavedOut, STDOUT_FILENO);
        close(SavedIn);
        close(SavedOut);
        SavedIn = SavedOut = -1;
    }

    // Sends each step and takes keys until its kept bytes can have come;
    // returns every byte taken.
    std::string Play(const std::vector<TStep>& Steps) {
        std::string got;
        std::size_t want = 0;
        for (const TStep& step : Steps) {
            if (write(Caller, step.Send.data(), step.Send.size()) !=
                static_cast<ssize_t>(step.Send.size()))
                break;
            want += step.Kept.size();
            if (!WaitUntil(
                    [&] {
                        while (CommCharAvail()) got += static_cast<char>(CommGetChar());
                        return got.size() >= want;
                    },
                    10))
                break;
        }
        return got;
    }
};

struct TKindCase {
    const char* Name;
    std::function<void(TCallerLine&)> Open;
};

TEST(EnterRule, CrLfAndCrNulAreOneEnterOnEveryKind) {
    TelnetInit();
    SerialInit();
    StdioInit();
    CommInit();
    const std::vector<TKindCase> kinds = {
        {"Telnet", [](TCallerLine& line) { line.OpenSocket(2); }},
        {"RawSocket", [](TCallerLine& line) { line.OpenSocket(CommRawType); }},
        {"Serial", [](TCallerLine& line) { line.OpenSerial(); }},
        {"StandardStreams", [](TCallerLine& line) { line.OpenStdio(); }},
    };
    for (const TKindCase& kind : kinds) {
        for (const TEnterCase& c : EnterCases) {
            SCOPED_TRACE(std::string(kind.Name) + " " + c.Name);
            std::string want;
            for (const TStep& step : c.Steps) want += step.Kept;
            TCallerLine line;
            kind.Open(line);
            const bool opened = line.Caller >= 0 && CommOpenOk();
            const std::string got = opened ? line.Play(c.Steps) : "";
            line.RestoreStdio();
            ASSERT_TRUE(opened);
            EXPECT_EQ(Visible(got), Visible(want));
        }
    }
}

} // namespace
