// The door host's own side, against a stand-in door that reports how it was
// started and every byte it receives: in serial, stdio and relay mode the
// host does the telnet work with the caller as the BBSes it stands for do;
// in socket mode it leaves the caller's stream to the door; relay mode hands
// the door a loopback socket of its own with /RAW; -c lends the console to
// one door at a time and always gives the terminal back.
#include "support/doorhost.h"
#include "support/need_tool.h"
#include "support/tmux.h"

#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::string Announcements = TelnetCommand(251, 1) + TelnetCommand(251, 3); // ECHO, SGA
const std::string BackLine = "\r\nBack at the BBS: the door ended with exit code 0.\r\n";

// The stand-in's START line as fields.
std::map<std::string, std::string> StartFields(const std::string& data) {
    std::map<std::string, std::string> fields;
    const std::size_t start = data.find("START ");
    if (start == std::string::npos) return fields;
    std::istringstream words(data.substr(start + 6, data.find("\r\n", start) - start - 6));
    for (std::string word; words >> word;) {
        const std::size_t eq = word.find('=');
        if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return fields;
}

std::string HexReport(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(c));
        out += hex;
    }
    return out;
}

std::vector<std::string> DropLines(const fs::path& path) {
    std::istringstream in(ReadFileBytes(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct TModeCase {
    const char* Mode;
    bool HostTelnet;      // the host does the telnet work with the caller
    const char* DropFile; // in nodes/node1
    const char* Conn;     // what the door's connection is
    const char* Streams;  // the door's standard input and output
    const char* Errors;   // its standard error
};

void PrintTo(const TModeCase& c, std::ostream* os) {
    *os << c.Mode;
}

const TModeCase ModeCases[] = {
    {"socket", false, "DOOR32.SYS", "socket", "null", "null"},
    {"serial", true, "DOOR.SYS", "tty", "null", "null"},
    {"stdio", true, "DOOR32.SYS", "tty", "tty", "tty"},
    {"relay", true, "DOOR32.SYS", "socket", "null", "other"}, // the host's log
};

class HostMode : public ::testing::TestWithParam<TModeCase> {
  protected:
    void StartHost() {
        ASSERT_NO_FATAL_FAILURE(Host.Start(
            {"-m", GetParam().Mode, "-n", "nodes", "0", Host.Dir.string(), STANDIN_DOOR_BIN}));
    }
    THostRun Host;
};

std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

constexpr int Will = 251, Wont = 252, Do = 253, Dont = 254;

// The caller's script: data, a 255 as IAC IAC, CR LF and CR NUL, and
// commands the host answers (DO 24, WILL 31, DONT 1 and then DO 1 again),
// must not answer (DO of what it offered, also repeated; DONT and WONT of
// what is off) or only strips (a subnegotiation, NOP). It goes in chunks
// that cut IAC IAC and the subnegotiation, then Ctrl-D ends the stand-in.
const std::vector<std::string> Script = {
    Bytes({'a', 255}),
    Bytes({255, 'b', '\r', '\n', '\r', 0}) + TelnetCommand(Do, 1) + TelnetCommand(Do, 3) +
        TelnetCommand(Do, 24) + TelnetCommand(Will, 31) + Bytes({255, 250, 31, 0}),
    Bytes({80, 0, 25, 255, 240, 255, 241, 'c'}) + TelnetCommand(Dont, 5) + TelnetCommand(Wont, 6) +
        TelnetCommand(Dont, 1) + TelnetCommand(Do, 1) + TelnetCommand(Do, 1) +
        TelnetCommand(Do, 3) + Bytes({4}),
};
const std::string DoorGets = Bytes({'a', 255, 'b', '\r', '\n', '\r', 0, 'c'});
const std::vector<std::string> HostAnswers = {
    TelnetCommand(Wont, 24), // TTYPE is not offered
    TelnetCommand(Dont, 31), // nor NAWS taken
    TelnetCommand(Wont, 1),  // ECHO off after DONT ECHO
    TelnetCommand(Will, 1),  // and on once asked again, once only
};

TEST_P(HostMode, CallerSideOfTheConnection) {
    const TModeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartHost());
    TCaller caller(Host.Port);
    const std::string ready = c.HostTelnet ? "READY\xff\xff\r\n" : "READY\xff\r\n";
    ASSERT_TRUE(caller.ReadUntilText(ready)) << caller.Raw << Host.Log();
    if (c.HostTelnet)
        EXPECT_EQ(caller.Raw.substr(0, Announcements.size()), Announcements);
    else
        EXPECT_EQ(caller.Raw.rfind("START ", 0), 0u) << "no telnet bytes from the host";

    const auto fields = StartFields(caller.Raw);
    const fs::path drop = Host.Dir / "nodes" / "node1" / c.DropFile;
    const bool relay = std::string(c.Mode) == "relay";
    EXPECT_EQ(fields.at("args"), (relay ? "/RAW|/D" : "/D") + drop.string());
    EXPECT_EQ(fields.at("conn"), c.Conn);
    EXPECT_EQ(fields.at("stdin"), c.Streams);
    EXPECT_EQ(fields.at("stdout"), c.Streams);
    EXPECT_EQ(fields.at("stderr"), c.Errors);
    const std::vector<std::string> lines = DropLines(drop);
    ASSERT_GE(lines.size(), 2u);
    const std::string hostEnd = "127.0.0.1:" + std::to_string(Host.Port);
    if (std::string(c.Mode) == "serial") {
        EXPECT_EQ(lines[0], "COM" + fields.at("in") + ":");
    } else if (std::string(c.Mode) == "stdio") {
        EXPECT_EQ(lines[0] + " " + lines[1], "2 -1");
        EXPECT_EQ(fields.at("in") + " " + fields.at("out"), "0 1");
    } else {
        EXPECT_EQ(lines[0] + " " + lines[1], "2 " + fields.at("in"));
        // The caller's own socket in socket mode; in relay mode a loopback
        // connection of the host's, not the caller's.
        if (relay) {
            EXPECT_EQ(fields.at("local").rfind("127.0.0.1:", 0), 0u);
            EXPECT_EQ(fields.at("peer").rfind("127.0.0.1:", 0), 0u);
            EXPECT_NE(fields.at("local"), hostEnd);
            EXPECT_NE(fields.at("peer"), caller.Address());
        } else {
            EXPECT_EQ(fields.at("local"), hostEnd);
            EXPECT_EQ(fields.at("peer"), caller.Address());
        }
    }

    for (const std::string& chunk : Script) {
        caller.Send(chunk);
        // Not a wait for a state: the chunks only go out apart in time, as a
        // caller types them, so that the host may read each on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(caller.ReadToEnd()) << caller.Raw;
    const std::string startLine = caller.Raw.substr(caller.Raw.find("START "));
    const std::string startText = startLine.substr(0, startLine.find("\r\n") + 2);
    if (c.HostTelnet) {
        const TTelnetSplit got = SplitTelnet(caller.Raw);
        std::vector<std::string> commands = {Announcements.substr(0, 3), Announcements.substr(3)};
        commands.insert(commands.end(), HostAnswers.begin(), HostAnswers.end());
        EXPECT_EQ(got.Commands, commands);
        // The door's 255 reaches the caller doubled (read back as one), the
        // caller's IAC IAC reaches the door as one 255, CR LF and CR NUL as sent.
        EXPECT_EQ(got.Data,
                  startText + "READY\xff\r\n" + HexReport(DoorGets) + "\r\nBYE\r\n" + BackLine);
    } else {
        std::string sent;
        for (const std::string& chunk : Script) sent += chunk;
        sent.pop_back(); // the Ctrl-D
        EXPECT_EQ(caller.Raw,
                  startText + "READY\xff\r\n" + HexReport(sent) + "\r\nBYE\r\n" + BackLine);
    }
    EXPECT_TRUE(WaitUntil([&] {
        return Host.Log().find("node 1 ended, exit code 0") != std::string::npos;
    })) << Host.Log();
    EXPECT_EQ(Host.Stop(), 0);
}

// A caller who hangs up ends the door's connection in every mode: the
// stand-in sees the end of its input and exits with code 3.
TEST_P(HostMode, CallerHangUpReachesTheDoor) {
    ASSERT_NO_FATAL_FAILURE(StartHost());
    TCaller caller(Host.Port);
    ASSERT_TRUE(caller.ReadUntilText("READY")) << caller.Raw << Host.Log();
    caller.HangUp();
    EXPECT_TRUE(WaitUntil([&] {
        return Host.Log().find("node 1 ended, exit code 3") != std::string::npos;
    })) << Host.Log();
    EXPECT_EQ(Host.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, HostMode, ::testing::ValuesIn(ModeCases),
                         [](const auto& p) { return std::string(p.param.Mode); });

TEST(DoorHostVersion, PrintsTheProjectVersion) {
    EXPECT_EQ(RunCommand(std::string(DOORHOST_BIN) + " --version; echo $?"),
              std::string("doorhost ") + ZAVRIN_VERSION + "\n0\n");
}

// The host's command line run to its end: standard output, standard error
// (to a file) and the exit code, with no terminal.
struct TCommandRun {
    std::string Out, Err;
    int Code = -1;
};
TCommandRun RunHost(const std::string& args) {
    TTempDir temp("hostargs");
    const std::string err = (temp.Path / "err").string();
    TCommandRun run;
    run.Out = RunCommand("timeout 10 " + std::string(DOORHOST_BIN) + " " + args + " </dev/null 2>" +
                         ShellQuote(err) + "; echo \"EXIT:$?\"");
    const std::size_t mark = run.Out.rfind("EXIT:");
    if (mark != std::string::npos) {
        run.Code = std::atoi(run.Out.c_str() + mark + 5);
        run.Out.erase(mark);
    }
    run.Err = ReadFileBytes(err);
    return run;
}

TEST(DoorHostCommandLine, HelpGoesToStandardOutputWithExitCode0) {
    for (const char* args : {"--help", "-h", "-c -h", "-m relay --help"}) {
        SCOPED_TRACE(args);
        const TCommandRun run = RunHost(args);
        EXPECT_EQ(run.Code, 0);
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(run.Out.rfind("usage: doorhost ", 0), 0u) << run.Out;
        for (const char* word : {"-t MINUTES", "-u NAME", "PORT DOORDIR DOOR", "--version"})
            EXPECT_NE(run.Out.find(word), std::string::npos) << word;
    }
}

// A wrong command line: exit code 2, the usage and what was wrong on
// standard error, the value shown with its control bytes made visible, and
// nothing listened on.
TEST(DoorHostCommandLine, WrongValuesAreRefusedAndShownVisibly) {
    struct TCase {
        std::string Args, Says;
    };
    const std::string rest = " 0 /tmp door";
    const TCase cases[] = {
        {"-t x" + rest, "not \"x\""},
        {"-t -1" + rest, "not \"-1\""},
        {"-t 100000" + rest, "not \"100000\""},
        {"-t 99999999999999999999" + rest, "0 to 99999"},
        {"-t ''" + rest, "0 to 99999"},
        {"-t", "-t needs a value"},
        {"-u ''" + rest, "without control bytes"},
        {"-u \"$(printf 'Ann\\nSmith')\"" + rest, "not \"Ann\\x0aSmith\""},
        {"-u \"$(printf 'Ann\\r\\nSmith')\"" + rest, "not \"Ann\\x0d\\x0aSmith\""},
        {"-u \"$(printf '\\033[2J\\177')\"" + rest, "not \"\\x1b[2J\\x7f\""},
        {"-u " + std::string(256, 'a') + rest, "1 to 255 characters"},
        {"-m fifo" + rest, "not \"fifo\""},
        {"-x" + rest, "-x is no option"},
        {"0 /tmp", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args);
        const TCommandRun run = RunHost(c.Args);
        EXPECT_EQ(run.Code, 2);
        EXPECT_EQ(run.Out, "") << "nothing listened on";
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("usage: doorhost "), std::string::npos) << run.Err;
        for (const char b : run.Err)
            EXPECT_TRUE(b == '\n' || (b >= 32 && b < 127)) << static_cast<int>(b);
    }
}

// -t and -u reach the drop file of every kind: the name where the door
// reads the caller's name, the minutes (and DOOR.SYS's seconds) left.
TEST(DoorHostCommandLine, MinutesAndNameAreWrittenIntoTheDropFile) {
    struct TCase {
        const char* Mode;
        const char* DropFile;
        std::vector<std::pair<std::size_t, std::string>> Lines; // 1-based
    };
    const TCase cases[] = {
        {"socket", "DOOR32.SYS", {{6, "Ann Smith"}, {7, "Ann Smith"}, {9, "2"}}},
        {"stdio", "DOOR32.SYS", {{2, "-1"}, {6, "Ann Smith"}, {9, "2"}}},
        {"serial", "DOOR.SYS", {{10, "Ann Smith"}, {18, "120"}, {19, "2"}, {20, "GR"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        THostRun host;
        ASSERT_NO_FATAL_FAILURE(host.Start({"-m", c.Mode, "-t", "2", "-u", "Ann Smith", "0",
                                            host.Dir.string(), STANDIN_DOOR_BIN}));
        TCaller caller(host.Port);
        ASSERT_TRUE(caller.ReadUntilText("READY")) << caller.Raw << host.Log();
        const std::vector<std::string> lines = DropLines(host.Dir / "nodes" / "node1" / c.DropFile);
        for (const auto& [number, text] : c.Lines) {
            ASSERT_GE(lines.size(), number);
            EXPECT_EQ(lines[number - 1], text) << "line " << number;
        }
        caller.HangUp();
        EXPECT_EQ(host.Stop(), 0);
    }
}

// -c: the first door gets the host's terminal; a door started while it runs
// is detached; once the first ends, the terminal has its settings back (the
// stand-in left it raw) and the next door gets it. At the end the host's
// terminal is as it was before.
TEST(DoorHostConsole, OneDoorAtATimeAndTheTerminalComesBack) {
    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    THostRun dirs; // only its folder
    TTmux tmux;
    tmux.Start("stty -g > stty.before; " + std::string(DOORHOST_BIN) + " -c -n nodes 0 " +
                   ShellQuote(dirs.Dir.string()) + " " + STANDIN_DOOR_BIN +
                   "; stty -g > stty.after; sleep 600",
               dirs.Dir.string());
    ASSERT_TRUE(TTmux::WaitUntil([&] { return std::atoi(tmux.Line(1).c_str()) > 0; }))
        << tmux.Screen();
    const int port = std::atoi(tmux.Line(1).c_str());
    const std::string before = ReadFileBytes(dirs.Dir / "stty.before");
    ASSERT_FALSE(before.empty());
    char tty[256] = {};
    const std::string fd0 = "/proc/" + std::to_string(tmux.PanePid()) + "/fd/0";
    ASSERT_GT(readlink(fd0.c_str(), tty, sizeof tty - 1), 0);
    const auto settings = [&] { return RunCommand("stty -g -F " + ShellQuote(tty)); };
    ASSERT_EQ(settings(), before);

    const auto call = [&](TCaller& caller) {
        EXPECT_TRUE(caller.ReadUntilText("READY")) << caller.Raw;
        return StartFields(caller.Raw);
    };
    TCaller first(port);
    auto fields = call(first);
    EXPECT_EQ(fields["console"] + fields["stdin"] + fields["stdout"], "1ttytty");
    ASSERT_TRUE(TTmux::WaitUntil([&] { return settings() != before; })) << "made raw";

    TCaller second(port);
    fields = call(second);
    EXPECT_EQ(fields["console"] + fields["stdin"] + fields["stdout"], "0nullnull");

    first.Send("\x04");
    ASSERT_TRUE(first.ReadToEnd());
    EXPECT_TRUE(TTmux::WaitUntil([&] { return settings() == before; })) << settings();

    TCaller third(port);
    fields = call(third);
    EXPECT_EQ(fields["console"] + fields["stdin"] + fields["stdout"], "1ttytty");
    ASSERT_TRUE(TTmux::WaitUntil([&] { return settings() != before; })) << "made raw";

    // A stop while the console's door runs: it ends by the SIGTERM passed on.
    second.Send("\x04");
    ASSERT_TRUE(second.ReadToEnd());
    const std::string shell = std::to_string(tmux.PanePid());
    const pid_t host =
        std::atoi(ReadFileBytes("/proc/" + shell + "/task/" + shell + "/children").c_str());
    ASSERT_GT(host, 0);
    kill(host, SIGTERM);
    ASSERT_TRUE(third.ReadToEnd());
    EXPECT_NE(third.Raw.find("the door ended with exit code 143."), std::string::npos) << third.Raw;
    ASSERT_TRUE(TTmux::WaitUntil([&] { return !ReadFileBytes(dirs.Dir / "stty.after").empty(); }))
        << tmux.Screen();
    EXPECT_EQ(ReadFileBytes(dirs.Dir / "stty.after"), before);
}

} // namespace
