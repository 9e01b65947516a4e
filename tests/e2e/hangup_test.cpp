// A caller who hangs up, on every kind of connection a BBS hands over and at
// every step of a game: the door ends within a bound that a wait sleeping
// through the hang-up cannot meet, with exit code 0, and leaves the BBS's
// descriptor as it was. And keys the door drops (NULs) mixed into a line:
// the line is read as soon as its Enter arrives.
#include "support/door_ask.h"
#include "support/files.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/telnet_split.h"
#include "support/visible.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the figure itself is a benchmark's. A key wait that sleeps
// through a hang-up until its next watchdog moment takes 3 to 5 s.
constexpr auto HangUpBound = std::chrono::seconds(2);
constexpr auto LineBound = std::chrono::seconds(1);

enum class TKind { Telnet, Raw, Serial, StdioPty, StdioSocket };
enum class TStep { Ask, MidTitle, Question, Pause };
// EndOfStream: a plain end (FIN, or a pseudo-terminal's other side
// closing); Reset: a TCP reset, or a socket pair closed with bytes unread;
// Signal: the host's SIGHUP, as standard-stream hosts send it.
enum class TWay { EndOfStream, Reset, Signal };

const char* KindName(TKind k) {
    switch (k) {
    case TKind::Telnet: return "Telnet";
    case TKind::Raw: return "Raw";
    case TKind::Serial: return "Serial";
    case TKind::StdioPty: return "StdioPty";
    case TKind::StdioSocket: return "StdioSocket";
    }
    return "?";
}
const char* StepName(TStep s) {
    switch (s) {
    case TStep::Ask: return "Ask";
    case TStep::MidTitle: return "MidTitle";
    case TStep::Question: return "Question";
    case TStep::Pause: return "Pause";
    }
    return "?";
}
const char* WayName(TWay w) {
    switch (w) {
    case TWay::EndOfStream: return "EndOfStream";
    case TWay::Reset: return "Reset";
    case TWay::Signal: return "Signal";
    }
    return "?";
}

bool IsSocket(TKind k) {
    return k == TKind::Telnet || k == TKind::Raw || k == TKind::StdioSocket;
}
bool IsStdio(TKind k) {
    return k == TKind::StdioPty || k == TKind::StdioSocket;
}

const std::string Prompt = "\x1b[15;1H: ";
const std::string PausePrompt = "Press any key to return to the BBS...";
const std::string Back = "BACK AT THE BBS";

// A connection as the BBS holds it: the caller's end and the end the door
// inherits.
struct TLine {
    int Caller = -1;
    int Door = -1;

    TLine() = default;
    TLine(const TLine&) = delete;
    TLine& operator=(const TLine&) = delete;
    ~TLine() {
        CloseCaller();
        if (Door >= 0) close(Door);
    }
    void CloseCaller() {
        if (Caller >= 0) close(Caller);
        Caller = -1;
    }

    // A loopback TCP connection with a small receive buffer on the caller's
    // side, so that a caller who stops reading stops the door's sends soon.
    void OpenTcp() { OpenLoopbackPair(Caller, Door, 4096, 4096); }
    void OpenSocketPair() {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        Caller = fds[0];
        Door = fds[1];
        fcntl(Caller, F_SETFD, FD_CLOEXEC);
        const int small = 4096;
        setsockopt(Door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(Caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    // The slave in raw mode, as a host sets up the line it hands over.
    void OpenPty() {
        ASSERT_EQ(openpty(&Caller, &Door, nullptr, nullptr, nullptr), 0);
        fcntl(Caller, F_SETFD, FD_CLOEXEC);
        termios t{};
        ASSERT_EQ(tcgetattr(Door, &t), 0);
        cfmakeraw(&t);
        tcsetattr(Door, TCSANOW, &t);
    }
};

class THangUpRun {
  public:
    explicit THangUpRun(TKind kind) : Kind(kind) {}
    ~THangUpRun() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
    THangUpRun(const THangUpRun&) = delete;
    THangUpRun& operator=(const THangUpRun&) = delete;

    void Start(const std::string& title) {
        Dir.Write("ANSWERS.DAT", "`0EThe stars say yes.\r\n");
        Dir.Write("ZAVRIN.ANS", title);
        if (Kind == TKind::Serial || Kind == TKind::StdioPty) {
            Line.OpenPty();
        } else if (Kind == TKind::StdioSocket) {
            Line.OpenSocketPair();
        } else {
            Line.OpenTcp();
        }
        if (::testing::Test::HasFatalFailure()) return;
        DoorFlags = fcntl(Line.Door, F_GETFL);
        std::vector<std::string> args;
        if (Kind == TKind::Serial) {
            // DOOR.SYS as a serial BBS writes it, the line's handle as its port.
            std::string door = "COM" + std::to_string(Line.Door) + ":\r\n38400\r\n\r\n1\r\n";
            for (int i = 5; i <= 9; ++i) door += "\r\n";
            door += "Ann Smith\r\nTestville\r\n\r\n\r\n\r\n100\r\n\r\n\r\n\r\n60\r\nGR\r\n";
            args.push_back("/D" + Dir.Write("DOOR.SYS", door));
        } else {
            const std::string handle = IsStdio(Kind) ? "-1" : std::to_string(Line.Door);
            args.push_back("/D" + Dir.Write("DOOR32.SYS", "2\r\n" + handle +
                                                              "\r\n115200\r\nTest BBS\r\n7\r\nAnn "
                                                              "Smith\r\nann\r\n100\r\n60\r\n1\r\n1"
                                                              "\r\n"));
        }
        if (Kind == TKind::Raw) args.push_back("/RAW");
        const auto streams = [this] {
            if (!IsStdio(Kind)) return;
            // As a host's forkpty: the terminal is the door's own, and its
            // other side closing sends the kernel's SIGHUP.
            if (Kind == TKind::StdioPty && setsid() >= 0) ioctl(Line.Door, TIOCSCTTY, 0);
            dup2(Line.Door, 0);
            dup2(Line.Door, 1);
        };
        Pid = StartProgram(ZAVRIN_BIN, Dir.Path, args, "door.log", streams);
        ASSERT_GE(Pid, 0);
    }

    // Reads what the door sends within Ms; false at the end of the stream.
    bool ReadSome(int ms) {
        pollfd p{Line.Caller, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[8192];
        const ssize_t n = read(Line.Caller, buf, sizeof buf);
        if (n <= 0) return false;
        if (Kind == TKind::Telnet) {
            Split.Feed(buf, static_cast<std::size_t>(n));
        } else {
            Split.Data.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    bool ReadUntil(const std::string& text, int seconds = 20) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Split.Data.find(text, From) == std::string::npos) {
            if (Clock::now() >= deadline || !ReadSome(20)) return false;
        }
        From = Split.Data.find(text, From) + text.size();
        return true;
    }
    bool ReadCount(std::size_t count, int seconds = 20) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Split.Data.size() < count) {
            if (Clock::now() >= deadline || !ReadSome(20)) return false;
        }
        return true;
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(Line.Caller, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Plays up to the step: the character-set question answered as a CP437
    // terminal does (but not at the question's own step), the title, the
    // question typed, the pause.
    void PlayTo(TStep step) {
        ASSERT_TRUE(ReadUntil(DoorAsk)) << Visible(Split.Data);
        if (step == TStep::Ask) return;
        Send(Cp437Report);
        if (step == TStep::MidTitle) {
            ASSERT_TRUE(ReadCount(Split.Data.size() + 2000)) << Visible(Split.Data);
            return;
        }
        ASSERT_TRUE(ReadUntil(Prompt)) << Visible(Split.Data);
        if (step == TStep::Question) return;
        Send("Hi?\r");
        ASSERT_TRUE(ReadUntil(PausePrompt)) << Visible(Split.Data);
    }
    void HangUp(TWay way) {
        switch (way) {
        case TWay::EndOfStream:
            // A socket's caller keeps its end to see the BBS's line after.
            if (IsSocket(Kind))
                shutdown(Line.Caller, SHUT_WR);
            else
                Line.CloseCaller();
            break;
        case TWay::Reset:
            if (Kind != TKind::StdioSocket) {
                const linger hard{1, 0};
                setsockopt(Line.Caller, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            Line.CloseCaller();
            break;
        case TWay::Signal: kill(Pid, SIGHUP); break;
        }
    }
    // The exit code, or -1 if the door did not end by the deadline. The
    // caller's side is read meanwhile unless it has stopped reading.
    int WaitExit(Clock::time_point deadline, bool reading) {
        int status = 0;
        for (;;) {
            const pid_t r = waitpid(Pid, &status, WNOHANG);
            if (r == Pid) break;
            if (Clock::now() >= deadline) return -1;
            if (reading && Line.Caller >= 0)
                ReadSome(5);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The BBS uses its descriptor again: the caller, where still there,
    // gets its line after everything the door sent.
    void ExpectLineKept() {
        EXPECT_EQ(fcntl(Line.Door, F_GETFL), DoorFlags);
        if (Line.Caller < 0) return;
        // What the door left unread may fill the line: the caller reads
        // while the BBS writes.
        std::size_t done = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (done < Back.size() && Clock::now() < deadline) {
            pollfd p{Line.Door, POLLOUT, 0};
            if (poll(&p, 1, 5) > 0) {
                const ssize_t n = write(Line.Door, Back.data() + done, 1);
                if (n > 0) done += static_cast<std::size_t>(n);
            }
            ReadSome(1);
        }
        EXPECT_TRUE(ReadUntil(Back, 10)) << Visible(Split.Data.substr(From));
    }
    std::string Log() const { return Dir.Read("door.log"); }

    const TKind Kind;
    TTempDir Dir{"hangup"};
    TLine Line;
    TTelnetSplit Split;
    std::size_t From = 0;
    pid_t Pid = -1;
    int DoorFlags = -1;
};

struct THangUpCase {
    TKind Kind;
    TStep Step;
    TWay Way;
};

std::vector<THangUpCase> HangUpCases() {
    std::vector<THangUpCase> cases;
    for (const TKind kind :
         {TKind::Telnet, TKind::Raw, TKind::Serial, TKind::StdioPty, TKind::StdioSocket}) {
        for (const TStep step : {TStep::Ask, TStep::MidTitle, TStep::Question, TStep::Pause}) {
            cases.push_back({kind, step, TWay::EndOfStream});
            // A pseudo-terminal has no reset: its other side closes.
            if (IsSocket(kind)) cases.push_back({kind, step, TWay::Reset});
            if (IsStdio(kind)) cases.push_back({kind, step, TWay::Signal});
        }
    }
    return cases;
}

// A title far larger than what the connection's buffers and the door's
// output buffer hold together, so that the door is still sending it when
// the caller goes.
std::string BigTitle() {
    std::string title;
    while (title.size() < 300000) title += "\x1b[1;33mTHE MAGIC ZAVRIN \xdb\xdb\xb1\xb0\r\n";
    return title;
}

class HangUp : public ::testing::TestWithParam<THangUpCase> {};

TEST_P(HangUp, EndsTheDoorAtOnce) {
    const THangUpCase& c = GetParam();
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer runs a signal's handler late, and a SIGHUP that comes
    // while the door is busy with its first draws is now and then never
    // handled at all (seen: no signal pending, the door at its question for
    // good); the other builds run these cases.
    if (c.Way == TWay::Signal && c.Step == TStep::Ask)
        GTEST_SKIP() << "ThreadSanitizer's handling of a signal while busy";
#endif
    THangUpRun run(c.Kind);
    run.Start(c.Step == TStep::MidTitle ? BigTitle() : "THE MAGIC ZAVRIN\r\n");
    ASSERT_FALSE(HasFatalFailure());
    run.PlayTo(c.Step);
    ASSERT_FALSE(HasFatalFailure());
    const auto at = Clock::now();
    run.HangUp(c.Way);
    // Mid-title the caller has stopped reading for good.
    const int code = run.WaitExit(at + HangUpBound, c.Step != TStep::MidTitle);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - at);
    EXPECT_EQ(code, 0) << "after " << took.count() << " ms\n" << run.Log();
    if (code == -1) return;
    run.ExpectLineKept();
}

INSTANTIATE_TEST_SUITE_P(EveryKindStepAndWay, HangUp, ::testing::ValuesIn(HangUpCases()),
                         [](const auto& p) {
                             return std::string(KindName(p.param.Kind)) + "_" +
                                    StepName(p.param.Step) + "_" + WayName(p.param.Way);
                         });

// Keys with NULs and other bytes the door drops as no key mixed in: the line
// read is the same as without them, and it is taken as soon as its Enter
// has come.
struct TDroppedCase {
    const char* Name;
    std::string Typed;
};

class DroppedKeys : public ::testing::TestWithParam<TKind> {};

TEST_P(DroppedKeys, LineIsReadWhenItsEnterArrives) {
    const std::vector<TDroppedCase> cases = {
        {"NulsBetween", std::string("H\0i\0\0?\r", 7)},
        {"NulsFirst", std::string("\0\0\0Hi?\r", 7)},
        {"ManyNuls", std::string(70, '\0') + "Hi?" + std::string(30, '\0') + "\r"},
    };
    for (const TDroppedCase& c : cases) {
        for (const bool oneByOne : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (oneByOne ? " one by one" : " all at once"));
            THangUpRun run(GetParam());
            run.Start("TITLE\r\n");
            ASSERT_FALSE(HasFatalFailure());
            run.PlayTo(TStep::Question);
            ASSERT_FALSE(HasFatalFailure());
            if (oneByOne) {
                for (std::size_t i = 0; i + 1 < c.Typed.size(); ++i) {
                    run.Send(c.Typed.substr(i, 1));
                    run.ReadSome(3);
                }
            } else {
                run.Send(c.Typed.substr(0, c.Typed.size() - 1));
            }
            const auto at = Clock::now();
            run.Send("\r");
            const std::size_t from = run.From;
            const auto deadline = at + LineBound;
            while (run.Split.Data.find(PausePrompt, from) == std::string::npos &&
                   Clock::now() < deadline)
                run.ReadSome(5);
            const std::string got = run.Split.Data.substr(from);
            ASSERT_NE(got.find(PausePrompt), std::string::npos) << Visible(got);
            // The echo is of the kept keys only, then the door's LF.
            EXPECT_EQ(got.rfind("Hi?\r\n", 0), 0u) << Visible(got);
            run.Send("x");
            EXPECT_EQ(run.WaitExit(Clock::now() + std::chrono::seconds(10), true), 0) << run.Log();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DroppedKeys,
                         ::testing::Values(TKind::Telnet, TKind::Raw, TKind::Serial,
                                           TKind::StdioPty, TKind::StdioSocket),
                         [](const auto& p) { return std::string(KindName(p.param)); });

} // namespace
