// CHAIN.TXT, CALLINFO.BBS, SFDOORS.DAT and TRIBBS.SYS: the files as
// Synchronet and WWIV write them, their odd values, short files and both
// line ends. The kind comes from the file's name, in any case.
#include "support/door_fixture.h"

namespace {

// The line end is put after each entry, the last one too, so Lines({"2", "TESTER"}, "\n") is
// "2\nTESTER\n". An empty entry still gives a bare line end, which keeps the lines after it at
// their numbers.
std::string Lines(std::initializer_list<const char*> lines, const char* end) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + end;
    return s;
}

// Synchronet 3.22a's files for one telnet caller, line by line.
const std::initializer_list<const char*> ChainTxt = {"2",
                                                     "TESTER",
                                                     "TEST CALLER",
                                                     "",
                                                     "36",
                                                     "M",
                                                     "30965760",
                                                     "01/01/27",
                                                     "80",
                                                     "24",
                                                     "60",
                                                     "0",
                                                     "0",
                                                     "1",
                                                     "1",
                                                     "21599",
                                                     "/sbbs/node1/",
                                                     "/sbbs/data/",
                                                     "node.log",
                                                     "38400",
                                                     "1",
                                                     "ZB Test BBS",
                                                     "Sysop Name",
                                                     "58458",
                                                     "1",
                                                     "0",
                                                     "0",
                                                     "0",
                                                     "0",
                                                     "8N1"};
const std::initializer_list<const char*> CallInfoBbs = {"TESTER",
                                                        "6",
                                                        "Testville",
                                                        "60",
                                                        "359",
                                                        "COLOR",
                                                        "TESTPW99",
                                                        "2",
                                                        "21599",
                                                        "16:14",
                                                        "16:14 01/01/27",
                                                        "",
                                                        "0",
                                                        "4294967295",
                                                        "0",
                                                        "30240",
                                                        "555-555-1313",
                                                        "01/01/27 16:13",
                                                        "NOVICE",
                                                        "All",
                                                        "01/01/70",
                                                        "52",
                                                        "24",
                                                        "0",
                                                        "0",
                                                        "0",
                                                        "8",
                                                        "REMOTE",
                                                        "COM1",
                                                        "02/02/90",
                                                        "38400",
                                                        "FALSE",
                                                        "Normal Connection",
                                                        "01/01/27 16:14",
                                                        "1",
                                                        "0"};
const std::initializer_list<const char*> SfDoorsDat = {"2",
                                                       "TESTER",
                                                       "TESTPW99",
                                                       "TESTER",
                                                       "38400",
                                                       "1",
                                                       "359",
                                                       "58459",
                                                       "/sbbs/node1/",
                                                       "TRUE",
                                                       "60",
                                                       "0",
                                                       "0",
                                                       "360",
                                                       "58458",
                                                       "0",
                                                       "FALSE",
                                                       "FALSE",
                                                       "FALSE",
                                                       "38400",
                                                       "FALSE",
                                                       "0",
                                                       "0",
                                                       "1",
                                                       "4294967295",
                                                       "0",
                                                       "30965760",
                                                       "0",
                                                       "0",
                                                       "0",
                                                       "555-555-1313",
                                                       "Testville"};
const std::initializer_list<const char*> TriBbsSys = {
    "2",           "TESTER",     "TESTPW99", "60", "N",     "Y",     "359", "555-555-1313",
    "Testville",   "02/02/90",   "1",        "1",  "30000", "38400", "Y",   "Y",
    "ZB Test BBS", "Sysop Name", "TESTER"};

// Reading goes through the global DoorSession: Read fills it and Fields turns it into text, so a
// test must call Read first and compare Fields before the next Read.
class DropFormats : public DoorFixture {
  protected:
    // Reads Bytes as the file Name with no kind set, as start-up leaves a
    // name it does not know; the kind it was read as.
    int Read(const std::string& name, const std::string& bytes) {
        // A new session has kind 0, so the file's name has to decide the kind, and no field from
        // the case before can pass for one that was read.
        DoorSession = TDoorSession{};
        // The folder is made anew, so it holds just the one file, also when two cases differ only
        // in the case of the name.
        std::filesystem::remove_all(Dir / "node");
        std::filesystem::create_directories(Dir / "node");
        // This is an EXPECT because a gtest ASSERT returns without a value and would not compile
        // in a function that returns int. The read has to succeed for an unknown kind and for an
        // empty file too.
        EXPECT_TRUE(ReadDropFile(TPathText(WriteFile("node/" + name, bytes))));
        return DoorSession.DropFileType;
    }
    // Every field the drop files set, in one line.
    static std::string Fields() {
        // SessionFields gives the first thirteen fields of the order listed in the test below, and
        // the rows are added as the last one.
        return SessionFields() + "|" + std::to_string(DoorSession.ScreenRows);
    }
};

// The time shows the difference between the formats: CHAIN.TXT gives 21599 seconds, which is 359
// whole minutes and 59 seconds over, while the other three hold 359 as minutes. The sessions agree
// on 359, both for the time left and for the time at start.
TEST_F(DropFormats, AsSynchronetWritesThem) {
    const struct {
        const char* Name;
        std::initializer_list<const char*> Lines;
        int Type;
        // type|handle|baud|node|name|alias|location|level|minutes|at start|
        // graphics|BBS|record|rows
        const char* Fields;
    } cases[] = {
        {"CHAIN.TXT", ChainTxt, DropFileChainTxt,
         "1|1|38400||TEST CALLER|TESTER||60|359|359|1|ZB Test BBS|2|24"},
        {"CALLINFO.BBS", CallInfoBbs, DropFileCallInfo,
         "1|1|38400|1|TESTER|TESTER|Testville|60|359|359|1||2|24"},
        {"SFDOORS.DAT", SfDoorsDat, DropFileSfDoors,
         "1|1|38400|1|TESTER|TESTER|Testville|60|359|359|1||2|0"},
        {"TRIBBS.SYS", TriBbsSys, DropFileTriBbs,
         "1|1|30000|1|TESTER|TESTER|Testville|60|359|359|1|ZB Test BBS|2|0"},
    };
    for (const auto& c : cases) {
        // The expected fields are the same for both line ends, so a CR left on a text would show
        // up as a difference in the name or the BBS.
        for (const char* end : {"\n", "\r\n"}) {
            SCOPED_TRACE(std::string(c.Name) + (end[0] == '\r' ? " CR LF" : " LF"));
            EXPECT_EQ(Read(c.Name, Lines(c.Lines, end)), c.Type);
            EXPECT_EQ(Fields(), c.Fields);
        }
    }
}

// WWIV's CHAIN.TXT: 37 lines, LF but for line 20 (CR LF), seconds with a
// fraction, KB for a local session's speed, the real name as typed.
TEST_F(DropFormats, ChainTxtAsWwivWritesIt) {
    std::string wwiv;
    const char* lines[] = {"1",
                           "SYSOP",
                           "Sysop Person",
                           "",
                           "40",
                           "M",
                           "      0.00",
                           "01/01/27",
                           "80",
                           "25",
                           "255",
                           "1",
                           "1",
                           "1",
                           "0",
                           "   21540.00",
                           "/wwiv/gfiles/",
                           "/wwiv/data/",
                           "270101.log",
                           "KB",
                           "0",
                           "WWIV BBS",
                           "Sysop Person",
                           "58458",
                           "1",
                           "0",
                           "0",
                           "0",
                           "0",
                           "8N1",
                           "0",
                           "1",
                           "N",
                           "N",
                           "N",
                           "0",
                           "0"};
    for (int i = 0; i < 37; ++i) wwiv += std::string(lines[i]) + (i == 19 ? "\r\n" : "\n");
    EXPECT_EQ(Read("chain.txt", wwiv), DropFileChainTxt);
    // "KB" is no number and reads as speed 0. The blanks before 21540.00 are skipped and its
    // fraction is accepted, and 21540 / 60 is exactly 359.
    EXPECT_EQ(Fields(), "0|0|0||Sysop Person|SYSOP||255|359|359|1|WWIV BBS|1|25");
}

TEST_F(DropFormats, OddValues) {
    // Line N of a sample replaced by a value.
    const auto with = [](std::initializer_list<const char*> sample,
                         std::initializer_list<std::pair<int, const char*>> changes) {
        // The change is made on a copy, so the shared sample stays whole for the next case. Line
        // numbers count from 1 and are not checked: n must lie between 1 and the sample's length.
        // {16, "59"} replaces lines[15], the "21599" of CHAIN.TXT.
        std::vector<std::string> lines(sample.begin(), sample.end());
        for (const auto& [n, v] : changes) lines[static_cast<std::size_t>(n - 1)] = v;
        std::string s;
        for (const auto& l : lines) s += l + "\r\n";
        return s;
    };
    const struct {
        const char* Name;
        const char* File;
        std::string Bytes;
        const char* Fields;
    } cases[] = {
        {"seconds below a minute", "CHAIN.TXT", with(ChainTxt, {{16, "59"}}),
         "1|1|38400||TEST CALLER|TESTER||60|0|0|1|ZB Test BBS|2|24"},
        {"seconds with a fraction that is not one", "CHAIN.TXT", with(ChainTxt, {{16, "600.5x"}}),
         "1|1|38400||TEST CALLER|TESTER||60|0|0|1|ZB Test BBS|2|24"},
        {"a local caller", "CHAIN.TXT", with(ChainTxt, {{15, "0"}, {14, "0"}}),
         "0|0|38400||TEST CALLER|TESTER||60|359|359|0|ZB Test BBS|2|24"},
        {"a remote caller on port 0", "CHAIN.TXT", with(ChainTxt, {{21, "0"}}),
         "0|0|38400||TEST CALLER|TESTER||60|359|359|1|ZB Test BBS|2|24"},
        // Synchronet writes COM1 also for a session with no caller.
        {"LOCAL with COM1", "CALLINFO.BBS", with(CallInfoBbs, {{28, "LOCAL"}}),
         "0|0|38400|1|TESTER|TESTER|Testville|60|359|359|1||2|24"},
        {"a speed code of 7 takes the port's", "CALLINFO.BBS",
         with(CallInfoBbs, {{2, "7"}, {31, "57600"}}),
         "1|1|57600|1|TESTER|TESTER|Testville|60|359|359|1||2|24"},
        {"speed code 0 and COM2:", "CALLINFO.BBS", with(CallInfoBbs, {{2, "0"}, {29, "COM2:"}}),
         "1|2|2400|1|TESTER|TESTER|Testville|60|359|359|1||2|24"},
        {"MONO, a node cut to 3", "CALLINFO.BBS", with(CallInfoBbs, {{6, "MONO"}, {35, "1234"}}),
         "1|1|38400|123|TESTER|TESTER|Testville|60|359|359|0||2|24"},
        {"speed 0 is local", "SFDOORS.DAT", with(SfDoorsDat, {{5, "0"}, {10, "FALSE"}}),
         "0|0|0|1|TESTER|TESTER|Testville|60|359|359|0||2|0"},
        {"TRUE in lower case is not TRUE", "SFDOORS.DAT", with(SfDoorsDat, {{10, "true"}}),
         "1|1|38400|1|TESTER|TESTER|Testville|60|359|359|0||2|0"},
        {"speed 0 is local", "TRIBBS.SYS", with(TriBbsSys, {{13, "0"}, {6, "N"}}),
         "0|0|0|1|TESTER|TESTER|Testville|60|359|359|0|ZB Test BBS|2|0"},
        {"a chat handle of its own", "TRIBBS.SYS", with(TriBbsSys, {{19, "tst"}, {7, " 30 "}}),
         "1|1|30000|1|TESTER|tst|Testville|60|30|30|1|ZB Test BBS|2|0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + ": " + c.Name);
        // The kind that Read returns is left unchecked here, as the tests above and below cover
        // it.
        Read(c.File, c.Bytes);
        EXPECT_EQ(Fields(), c.Fields);
    }
}

// Lines a file lacks read as empty: texts empty, numbers 0, no ANSI, no port.
TEST_F(DropFormats, ShortFiles) {
    const struct {
        const char* File;
        std::string Bytes;
        const char* Fields;
    } cases[] = {
        {"CHAIN.TXT", "2\r\nTESTER\r\nTEST CALLER\r\n", "0|0|0||TEST CALLER|TESTER||0|0|0|0||2|0"},
        {"CALLINFO.BBS", "TESTER\n6\nTestville\n",
         "0|0|38400||TESTER|TESTER|Testville|0|0|0|0||0|0"},
        {"SFDOORS.DAT", "2\nTESTER", "0|0|0||TESTER|TESTER||0|0|0|0||2|0"},
        {"TRIBBS.SYS", Lines({"2", "TESTER", "PW", "60", "N", "Y", "359"}, "\n"),
         "0|0|0||TESTER|||60|359|359|1||2|0"},
        {"CHAIN.TXT", "", "0|0|0|||||0|0|0|0||0|0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        Read(c.File, c.Bytes);
        EXPECT_EQ(Fields(), c.Fields);
    }
}

// Kind 0 means that the name is not one of the four, and such a file still reads without an error.
// Something added after a known name, as in chain.txt.d, does not hide the kind.
TEST_F(DropFormats, KindByTheFilesName) {
    const struct {
        const char* Name;
        int Type;
    } cases[] = {
        {"chain.txt", DropFileChainTxt},    {"Chain.Txt", DropFileChainTxt},
        {"callinfo.bbs", DropFileCallInfo}, {"sfdoors.dat", DropFileSfDoors},
        {"Tribbs.Sys", DropFileTriBbs},     {"pcboard.sys", 0},
        {"chain.txt.d", DropFileChainTxt},  {"exitinfo.bbs", 0},
    };
    // The same short content serves for every name, so nothing but the name can tell the kinds
    // apart.
    for (const auto& c : cases) EXPECT_EQ(Read(c.Name, "1\n"), c.Type) << c.Name;
    // The folder's name is not the file's.
    std::filesystem::create_directories(Dir / "tribbs.sys");
    // Read puts its files under node, so this case resets the session and writes its file itself.
    DoorSession = TDoorSession{};
    EXPECT_TRUE(ReadDropFile(TPathText(WriteFile("tribbs.sys/drop", "x\n"))));
    // A search through the whole path would find tribbs.sys in the folder's name and give
    // DropFileTriBbs here.
    EXPECT_EQ(DoorSession.DropFileType, 0);
}

// DOOR.SYS gives the caller's rows on line 21.
TEST_F(DropFormats, DoorSysScreenRows) {
    // The first pair spells out the type, a const char* and an int, and the others are converted
    // to it. An empty line and one that is no number both give 0 rows.
    for (const auto& [line, rows] : {std::pair{"24", 24}, {"50", 50}, {"", 0}, {"x", 0}}) {
        DoorSession = TDoorSession{};
        // The kind is set by hand, and after the reset, which would clear it again.
        DoorSession.DropFileType = 1;
        std::string bytes = "COM0:\r\n";
        for (int i = 2; i <= 20; ++i) bytes += "\r\n";
        ASSERT_TRUE(ReadDropFile(TPathText(WriteFile("DOOR.SYS", bytes + line + "\r\nN\r\n"))));
        EXPECT_EQ(DoorSession.ScreenRows, rows) << line;
    }
}

// Start-up takes them by /D like the others: /L with a CHAIN.TXT is a
// local session as the caller the file names, without the login screen.
TEST_F(DropFormats, StartUpReadsThem) {
    const std::string path = WriteFile("chain.txt", Lines(ChainTxt, "\n"));
    ASSERT_TRUE(Start({"/L", "/D" + path}));
    // The sample describes a remote caller, with type 1 in the first test, so local mode comes
    // from /L and must win over the file.
    EXPECT_TRUE(DoorSession.LocalMode);
    EXPECT_EQ(DoorSession.DropFileType, DropFileChainTxt);
    EXPECT_EQ(DoorSession.UserName.str(), "TEST CALLER");
    // The 21599 seconds of the file arrive as whole minutes, as they do when it is read directly.
    EXPECT_EQ(DoorSession.TimeLeft, 359);
    // The caller's name is 11 characters long and has to begin the console's row 25.
    EXPECT_EQ(Row(25).substr(0, 11), "TEST CALLER");
    EXPECT_EQ(Row(1).find("Welcome"), std::string::npos);
}

} // namespace
