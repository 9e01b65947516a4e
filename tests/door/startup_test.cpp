#include "support/door_fixture.h"
#include "support/stub_port.h"

namespace {

const char* Door32Telnet123 =
    "2\r\n123\r\n38400\r\nZavrin BBS\r\n17\r\nJohn Doe\r\njd\r\n100\r\n45\r\n1\r\n3\r\n";

struct StartCase {
    const char* Name;
    std::vector<std::string> Args; // "@" is replaced by the test's folder
    bool Local;
    int CommType;
    int CommHandle;
    const char* Node;
    int DropFileType;
    bool Login;
    const char* User;
    const char* Alias = nullptr; // the user's name unless the drop file gives one
};

class StartupTest : public StubPortFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartupTest, ArgumentsSetTheSession) {
    const StartCase& c = GetParam();
    std::filesystem::create_directories(Dir / "pi" / "node1");
    WriteFile("pi/node1/door32.sys", Door32Telnet123);
    WriteFile("DOOR.SYS", "COM5:\r\n19200\r\n\r\n4\r\n\r\n\r\n\r\n\r\n\r\nBo Ek\r\n\r\n\r\n\r\n\r\n"
                          "\r\n\r\n\r\n\r\n30\r\nGR\r\n");
    WriteFile("pcboard.sys", "2\r\n99\r\n");
    std::filesystem::create_directories(Dir / "odd");
    WriteFile("odd/door32.sys", "3\r\n5\r\n0\r\nBBS\r\n0\r\nCy\r\ncy\r\n10\r\n30\r\n1\r\n9\r\n");
    ConsoleFeedKeys("Ann Smith\r");

    std::vector<std::string> args;
    for (std::string a : c.Args) {
        if (const auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, Dir.string());
        args.push_back(a);
    }
    ASSERT_TRUE(Start(args));

    const TDoorSession& s = DoorSession;
    EXPECT_EQ(s.LocalMode, c.Local);
    EXPECT_EQ(s.CommType, c.CommType);
    EXPECT_EQ(s.CommHandle, c.CommHandle);
    EXPECT_EQ(s.NodeNumber.str(), c.Node);
    EXPECT_EQ(s.DropFileType, c.DropFileType);
    EXPECT_EQ(Row(1).rfind("Welcome to Another Tamblink Program.", 0) == 0, c.Login) << Row(1);
    EXPECT_EQ(s.UserName.str(), c.User);
    EXPECT_EQ(s.UserAlias.str(), c.Alias != nullptr ? c.Alias : c.User);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, StartupTest,
    ::testing::Values(
        StartCase{"LocalLogin", {"/l"}, true, 0, 0, "0", 0, true, "Ann Smith"},
        // /Lx is not /L: the session stays remote.
        StartCase{"LxIgnored", {"/Lx", "/T", "/P5"}, false, 2, 5, "0", 0, false, "Sysop"},
        StartCase{"SwitchInsideArgument", {"X/T", "/P5"}, false, 2, 5, "0", 0, false, "Sysop"},
        StartCase{"TelnetHandle", {"/T", "/P5"}, false, 2, 5, "0", 0, false, "Sysop"},
        StartCase{"TelnetWithoutHandle", {"/T"}, true, 2, 0, "0", 0, true, "Ann Smith"},
        StartCase{"NodeCutToThree", {"/N12345", "/l"}, true, 0, 0, "123", 0, true, "Ann Smith"},
        // The folder holds /T (under /tmp), /P (pi) and /N (node1): a /D
        // argument is a drop file and nothing else.
        StartCase{"DropPathTriggersNothing",
                  {"/D@/pi/node1/door32.sys"},
                  false,
                  2,
                  123,
                  "3",
                  2,
                  false,
                  "John Doe",
                  "jd"},
        StartCase{"LowerCaseDropSwitch",
                  {"/d@/pi/node1/door32.sys"},
                  false,
                  2,
                  123,
                  "3",
                  2,
                  false,
                  "John Doe",
                  "jd"},
        StartCase{"DoorSysSerial", {"/D@/DOOR.SYS"}, false, 1, 5, "4", 1, false, "Bo Ek"},
        StartCase{"LocalWinsOverDropFile",
                  {"/L", "/D@/pi/node1/door32.sys"},
                  true,
                  2,
                  123,
                  "3",
                  2,
                  false,
                  "John Doe",
                  "jd"},
        StartCase{"LaterSwitchWins",
                  {"/D@/pi/node1/door32.sys", "/P7"},
                  false,
                  2,
                  7,
                  "3",
                  2,
                  false,
                  "John Doe",
                  "jd"},
        StartCase{"UnknownDropType", {"/D@/pcboard.sys"}, true, 0, 0, "0", 0, true, "Ann Smith"},
        // Type 3 names no port kind: the session is local.
        StartCase{
            "UnknownCommType", {"/D@/odd/door32.sys"}, true, 3, 5, "9", 2, false, "Cy", "cy"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(DoorFixture, NoArgumentsWritesTheHintAndReturnsFalse) {
    const char* argv[] = {"/usr/games/zavrin"};
    EXPECT_FALSE(InitDoorDriver(1, argv));
    EXPECT_TRUE(DoorSession.LocalMode);
    EXPECT_EQ(DoorSession.StartSeconds, 0);
    EXPECT_EQ(DoorSession.LastActivity, 0);
    EXPECT_EQ(Row(1), "InitDoorDriver :: ERROR :: You didn't tell me what to do!");
    EXPECT_EQ(Row(2), "Exiting.");
    EXPECT_EQ(Row(3), " If you're trying to load this program locally, you should do a");
    EXPECT_EQ(Row(4), "");
    EXPECT_EQ(Row(5), " /usr/games/zavrin /l");
    EXPECT_EQ(Row(6), "");
}

TEST_F(DoorFixture, EmptyLoginNameKeepsSysop) {
    ConsoleFeedKeys("\r");
    ASSERT_TRUE(Start({"/L"}));
    EXPECT_EQ(DoorSession.UserName.str(), "Sysop");
    EXPECT_EQ(DoorSession.UserAlias.str(), "Sysop");
}

// A /D that leads to no drop file is a BBS set up wrongly: the session ends
// at once with exit code 1, also with a terminal (this console) and with
// /L, and never shows the local login a caller would get.
TEST_F(DoorFixture, DropFileThatLeadsNowhereEndsTheSession) {
    const std::string notFound = "ReadDropFile :: ERROR :: DropFile not found!";
    const struct {
        const char* Name;
        std::vector<std::string> Args; // "@" is the test's folder
        std::string Shown;             // the console's first row
        std::string Error;             // standard error, whole
    } cases[] = {
        {"MissingFolder",
         {"/D@/nodes/node1/DOOR32.SYS"},
         notFound,
         "zavrin: drop file not found: @/nodes/node1/DOOR32.SYS\n"},
        // A folder of the drop file's name exists but cannot be read as one.
        {"Unreadable",
         {"/D@/node1/DOOR32.SYS"},
         "ReadDropFile :: ERROR :: DropFile cannot be read!",
         "zavrin: drop file cannot be read: @/node1/DOOR32.SYS\n"},
        {"UnexpandedPlaceholder",
         {"/D{dropFilePath}"},
         notFound,
         "zavrin: drop file not found: {dropFilePath}\n"},
        {"AlsoWithLocalSwitch",
         {"/L", "/D@/DORINFO1.DEF"},
         notFound,
         "zavrin: drop file not found: @/DORINFO1.DEF\n"},
        {"AfterAnUnknownArgument",
         {"/Q", "/D@/DOOR.SYS", "/T", "/P5"},
         notFound,
         "zavrin: unknown argument ignored: /Q\nzavrin: drop file not found: @/DOOR.SYS\n"},
    };
    const auto atDir = [this](std::string text) {
        for (std::size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, Dir.string());
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        std::filesystem::create_directories(Dir / "node1" / "DOOR32.SYS");
        std::vector<std::string> args;
        for (const std::string& a : c.Args) args.push_back(atDir(a));
        ConsoleFeedKeys("Ann Smith\r");
        testing::internal::CaptureStderr();
        const int code = ExitCodeOf([&] { Start(args); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), atDir(c.Error));
        EXPECT_EQ(code, 1);
        EXPECT_EQ(Row(1), c.Shown);
        EXPECT_EQ(Row(2), "");
        EXPECT_EQ(Row(25), ""); // no status bar
        EXPECT_FALSE(CommHasPort());
        EXPECT_EQ(ExitProcRuns, 1);
    }
}

// Which port kind a connection gets: a socket is telnet, or raw where the
// host does the telnet work (/RAW, or Synchronet's SBBSNODE without a
// switch; /TELNET overrides it); a serial handle of 1 or 2 is the door's
// own standard streams (Synchronet's DOOR.SYS says COM1: for them), and
// only a serial one.
TEST_F(DoorFixture, ConnectionKindFromSwitchesAndHost) {
    struct TKindCase {
        const char* Name;
        std::vector<std::string> Args;
        bool Synchronet;
        std::int32_t PortType; // 0: a local session
    };
    WriteFile("DOOR.SYS", "COM1:\r\n19200\r\n\r\n4\r\n\r\n\r\n\r\n\r\n\r\nBo Ek\r\n\r\n\r\n"
                          "\r\n\r\n\r\n\r\n\r\n\r\n30\r\nGR\r\n");
    const std::vector<TKindCase> cases = {
        {"TelnetSocket", {"/T", "/P5"}, false, 2},
        {"SocketUnderSynchronet", {"/T", "/P5"}, true, CommRawType},
        {"RawSwitch", {"/T", "/P5", "/raw"}, false, CommRawType},
        {"TelnetSwitchUnderSynchronet", {"/T", "/P5", "/TELNET"}, true, 2},
        {"LaterKindSwitchWins", {"/RAW", "/T", "/P5", "/Telnet"}, true, 2},
        // /TELNET is a whole argument of its own, not /T with more.
        {"TelnetSwitchIsNotT", {"/TELNET", "/P5"}, false, 0},
        {"SerialHandleOneIsTheStandardStreams",
         {"/D" + (Dir / "DOOR.SYS").string()},
         false,
         CommStdioType},
        {"TelnetHandleOneStaysASocket", {"/T", "/P1"}, false, 2},
    };
    for (const TKindCase& c : cases) {
        SCOPED_TRACE(c.Name);
        DoorSession = TDoorSession{};
        TStubPort::Register();
        if (c.Synchronet) setenv("SBBSNODE", "/sbbs/node1/", 1);
        ASSERT_TRUE(Start(c.Args));
        unsetenv("SBBSNODE");
        EXPECT_EQ(DoorSession.LocalMode, c.PortType == 0);
        EXPECT_EQ(CommHasPort() ? CommPortType : 0, c.PortType);
        TStubPort::Unregister();
    }
}

// A port that cannot serve the caller ends the session at once with exit
// code 1, on the console and on standard error, and the handle stays open.
TEST_F(DoorFixture, PortThatFailsToOpenEndsTheSession) {
    TStubPort::Register();
    TStubPort::FailOpen = true;
    TStubPort::FailText = "Not a connected stream socket, #88 / Socket operation on non-socket";
    testing::internal::CaptureStderr();
    const int code = ExitCodeOf([&] { Start({"/T", "/P5"}); });
    const std::string err = testing::internal::GetCapturedStderr();
    TStubPort::Unregister();
    EXPECT_EQ(code, 1);
    const std::string message = "Cannot use the connection on handle 5: Not a connected stream "
                                "socket, #88 / Socket operation on non-socket";
    EXPECT_EQ(Row(1) + Row(2), "InitDoorDriver :: ERROR :: " + message);
    EXPECT_EQ(err, "zavrin: " + message + "\n");
    EXPECT_EQ(ExitProcRuns, 1);
}

// A drop-file path is opened as given, however long, up to the system's
// limit; one past it is refused, never cut to some other path.
TEST_F(DoorFixture, LongDropFilePathIsOpenedWholeOrRefused) {
    std::filesystem::path deep = Dir;
    for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    const std::string path = (deep / "DOOR32.SYS").string();
    ASSERT_GT(path.size(), 255u);
    std::ofstream(path, std::ios::binary)
        << "0\r\n0\r\n0\r\nBBS\r\n0\r\nDee Long\r\ndl\r\n10\r\n30\r\n1\r\n1\r\n";
    ASSERT_TRUE(Start({"/D" + path}));
    EXPECT_EQ(DoorSession.UserName.str(), "Dee Long");
    EXPECT_EQ(DoorSession.DropFilePath.str(), path);

    testing::internal::CaptureStderr();
    const int code = ExitCodeOf([&] { Start({"/D" + std::string(4096, 'x')}); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zavrin: DropFile path too long!\n");
    EXPECT_EQ(code, 1);
}

TEST_F(DoorFixture, StartUpDrawsTheStatusBarAndSetsTheMainWindow) {
    ConsoleFeedKeys("Ann Smith\r");
    ASSERT_TRUE(Start({"/l"}));
    EXPECT_EQ(Row(25).substr(0, 9), "Ann Smith");
    EXPECT_EQ(Row(25).substr(73), "2999:60");
    EXPECT_EQ(ConsoleCell(1, 25).Attr, 0x4F); // white on red
    const TConsoleWindow w = ConsoleWindow();
    EXPECT_EQ(w.Row1, 1);
    EXPECT_EQ(w.Row2, 24);
    EXPECT_FALSE(ConsoleCursorVisible());
    // The closing reset of start-up leaves light grey on black.
    EXPECT_EQ(ConsoleAttr(), 0x07);
}

} // namespace
