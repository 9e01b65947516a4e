/*
 * Checks how a number is read from text and how three kinds of drop file fill the global
 * DoorSession. Most cases write bytes to a file, set DropFileType and call ReadDropFile through
 * Read, then compare session fields; type 1 is DOOR.SYS, 2 is DOOR32.SYS and 3 is the DORINFO
 * layout. The session is not cleared between reads in one test, so a value set earlier shows
 * whether a read replaces it or leaves it alone. The padding test goes through the door's whole
 * start-up instead.
 */
#include "support/door_fixture.h"

namespace {

TEST(NumberRule, Cases) {
    // Blanks may stand before the number, blanks and tabs after it; a tab in front makes it
    // invalid. A sign comes first, then $ for hexadecimal, so "-$10" is -16. Text that breaks the
    // rule gives 0, and so does a value outside 32 bits: "$80000000" is 2147483648, one too many,
    // and does not wrap to a negative number. A result of 0 therefore does not tell bad text from
    // a real zero.
    const struct {
        const char* Text;
        // The lowest value is written as -2147483647 - 1 below, because 2147483648 by itself does
        // not fit a 32-bit int.
        std::int32_t Value;
    } cases[] = {
        {"30", 30},
        {"   30", 30},
        {"30 ", 30},
        {"30\t", 30},
        {" 30 ", 30},
        {"30 \t  ", 30},
        {"$1F ", 31},
        {"-5\t", -5},
        {"2147483648 ", 0},
        {"30 x", 0},
        {"3 0", 0},
        {" ", 0},
        {"\t", 0},
        {"- ", 0},
        {"$ ", 0},
        {"", 0},
        {"$1F", 31},
        {"$1f", 31},
        {"-5", -5},
        {"+7", 7},
        {"-$10", -16},
        {"$", 0},
        {"-", 0},
        {"12a", 0},
        {"1,000", 0},
        {"\t5", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", 0},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", 0},
        {"99999999999999999999", 0},
        {"0", 0},
        {"007", 7},
        {" -5", -5},
        {"- 5", 0},
    };
    // The quotes make blanks and tabs visible when a case fails.
    for (const auto& c : cases) EXPECT_EQ(NumberValue(c.Text), c.Value) << '"' << c.Text << '"';
}

class DropFileTest : public DoorFixture {
  protected:
    void Read(std::uint8_t type, const std::string& bytes) {
        const std::string path = WriteFile("drop", bytes);
        DoorSession.DropFileType = type;
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(ReadDropFile(TText(path)));
        EXPECT_EQ(DoorSession.DropFilePath.str(), path);
    }
    // Runs the fixture's teardown and setup again, for a test that needs more than one start.
    void Restart() {
        TearDown();
        SetUp();
    }
    // Every session variable the drop files set, but the path.
    static std::string SessionText() {
        return SessionFields() + "|" + std::to_string(DoorSession.LocalMode);
    }
    // The end is added after each line, the last one included.
    static std::string Lines(std::initializer_list<const char*> lines, const char* end = "\r\n") {
        std::string s;
        for (const char* l : lines) s += std::string(l) + end;
        return s;
    }
};

TEST_F(DropFileTest, DoorSysTakesItsLines) {
    Read(1, Lines({"COM2:", "38400", "x",         "7",    "5",  "6",  "7",
                   "8",     "9",     "Ann Smith", "Oslo", "12", "13", "14",
                   "200",   "16",    "17",        "18",   "61", "GR", "LINE 21 IS NEVER READ"}));
    const TDoorSession& s = DoorSession;
    EXPECT_EQ(s.CommHandle, 2);
    EXPECT_EQ(s.CommType, 1);
    EXPECT_EQ(s.BaudRate, 38400);
    EXPECT_EQ(s.NodeNumber.str(), "7");
    EXPECT_EQ(s.UserName.str(), "Ann Smith");
    // This layout gives no alias here, so the name serves as both.
    EXPECT_EQ(s.UserAlias.str(), "Ann Smith");
    EXPECT_EQ(s.UserLocation.str(), "Oslo");
    EXPECT_EQ(s.SecurityLevel, 200);
    EXPECT_EQ(s.TimeLeft, 61);
    EXPECT_EQ(s.TimeLeftAtStart, 61);
    EXPECT_EQ(s.GraphicsMode, 1);
}

TEST_F(DropFileTest, DoorSysPortAndGraphicsLines) {
    // The colon matters once the port has two digits: "COM12:" gives 12 but "COM12" gives 1, while
    // "COM7" still gives 7. Blanks and tabs after the colon are ignored; other text there, as in
    // "COM2:x", makes the port 0.
    const struct {
        const char* Port;
        int Handle;
        int Type; // CommType starts at 2 to show that a zero port keeps it
    } ports[] = {{"COM2:", 2, 1},     {"COM0:", 0, 2},  {"COM12:", 12, 1}, {"COM123:", 123, 1},
                 {"COM7", 7, 1},      {"COM1 ", 1, 1},  {"", 0, 2},        {"COM", 0, 2},
                 {"COMx:", 0, 2},     {"COM2:x", 0, 2}, {"COM12", 1, 1},   {"COM2: ", 2, 1},
                 {"COM12:\t ", 12, 1}};
    for (const auto& p : ports) {
        // Set again for each row, because a row with a port other than 0 changes it to 1.
        DoorSession.CommType = 2;
        Read(1, Lines({p.Port}));
        EXPECT_EQ(DoorSession.CommHandle, p.Handle) << p.Port;
        EXPECT_EQ(DoorSession.CommType, p.Type) << p.Port;
    }
    const struct {
        const char* Line;
        int Mode;
    } modes[] = {{"GR", 1}, {"RIP", 3}, {"gr", 0}, {"NG", 0}, {"GR ", 0}, {"", 0}};
    for (const auto& m : modes) {
        std::vector<const char*> lines(19, "1");
        lines.push_back(m.Line);
        std::string bytes;
        for (const char* l : lines) bytes += std::string(l) + "\n";
        Read(1, bytes);
        EXPECT_EQ(DoorSession.GraphicsMode, m.Mode) << '"' << m.Line << '"';
    }
}

TEST_F(DropFileTest, ShortDoorSysLeavesMissingLinesEmpty) {
    Read(1, Lines({"COM1:", "2400", "", "1", "", "", "", "", "", "Ann Smith"}));
    const TDoorSession& s = DoorSession;
    EXPECT_EQ(s.UserName.str(), "Ann Smith");
    EXPECT_EQ(s.UserLocation.str(), "");
    EXPECT_EQ(s.SecurityLevel, 0);
    EXPECT_EQ(s.TimeLeft, 0);
    EXPECT_EQ(s.TimeLeftAtStart, 0);
    EXPECT_EQ(s.GraphicsMode, 0);
}

TEST_F(DropFileTest, Door32SysTakesItsLines) {
    Read(2, Lines({"2", "123", "115200", "Zavrin BBS", "42", "John Doe", "jd", "100", "45", "2",
                   "1234"}));
    const TDoorSession& s = DoorSession;
    EXPECT_EQ(s.CommType, 2);
    EXPECT_EQ(s.CommHandle, 123);
    EXPECT_EQ(s.BaudRate, 115200);
    EXPECT_EQ(s.BbsName.str(), "Zavrin BBS");
    EXPECT_EQ(s.UserRecord, 42);
    EXPECT_EQ(s.UserName.str(), "John Doe");
    EXPECT_EQ(s.UserAlias.str(), "jd");
    EXPECT_EQ(s.SecurityLevel, 100);
    EXPECT_EQ(s.TimeLeft, 45);
    EXPECT_EQ(s.TimeLeftAtStart, 45);
    EXPECT_EQ(s.GraphicsMode, 2);
    EXPECT_EQ(s.NodeNumber.str(), "123");
}

// Maximus writes line 10 as a word.
TEST_F(DropFileTest, Door32SysEmulationAsAWord) {
    // The word counts in either case, unlike GR in DOOR.SYS, but only as a whole: "ANSI-X" gives
    // 0. A number is taken as the mode itself, so "3" gives 3.
    const std::vector<std::pair<const char*, int>> cases = {
        {"ANSI", 1}, {"ansi", 1}, {"ASCII", 0}, {"1", 1}, {"0", 0}, {"3", 3}, {"ANSI-X", 0}};
    for (const auto& [line, mode] : cases) {
        SCOPED_TRACE(line);
        Read(2, Lines({"2", "9", "0", "BBS", "1", "Ann", "ann", "10", "30", line, "1"}));
        EXPECT_EQ(DoorSession.GraphicsMode, mode);
    }
}

TEST_F(DropFileTest, Door32SysTypeKeepsTheLowByte) {
    // 258 is 256 + 2, so the low byte is 2.
    Read(2, Lines({"258", "9"}));
    EXPECT_EQ(DoorSession.CommType, 2);
    EXPECT_EQ(DoorSession.CommHandle, 9);
}

TEST_F(DropFileTest, DorInfoTakesItsLines) {
    Read(3, Lines({"Zavrin BBS", "SYSOP", "", "COM1", "38400 BAUD,N,8,1", "0", "JOHN", "DOE",
                   "Bergen", "0", "30", "20", "-1"}));
    const TDoorSession& s = DoorSession;
    // Port and speed must be plain numbers in this layout. "COM1" and "38400 BAUD,N,8,1" are not,
    // so both give 0; the next test reads "5" and "9600" from the same lines.
    EXPECT_EQ(s.CommHandle, 0);
    EXPECT_EQ(s.BaudRate, 0);
    EXPECT_EQ(s.UserName.str(), "JOHN DOE");
    EXPECT_EQ(s.UserAlias.str(), "JOHN DOE");
    EXPECT_EQ(s.UserLocation.str(), "Bergen");
    EXPECT_EQ(s.GraphicsMode, 0);
    EXPECT_EQ(s.SecurityLevel, 30);
    EXPECT_EQ(s.TimeLeft, 20);
    EXPECT_EQ(s.CommType, 0);
}

TEST_F(DropFileTest, DorInfoNameAndGraphicsEdges) {
    Read(3, Lines({"", "", "", "5", "9600", "", "JOHN", "", "", "2"}));
    EXPECT_EQ(DoorSession.CommHandle, 5);
    EXPECT_EQ(DoorSession.BaudRate, 9600);
    EXPECT_EQ(DoorSession.UserName.str(), "JOHN ");
    EXPECT_EQ(DoorSession.GraphicsMode, 1);
    Read(3, Lines({"", "", "", "", "", "", "JOHN"}));
    EXPECT_EQ(DoorSession.GraphicsMode, 1); // an empty line 10 means ANSI
}

TEST_F(DropFileTest, LineEndsCtrlZAndLongLines) {
    // Longer than the 255 characters kept of a line. The rest is dropped and not read as the next
    // line, since the alias after it still arrives.
    const std::string longName(300, 'x');
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Handle;
        std::string User;
        std::string Alias;
    } cases[] = {
        {"CR only", "2\r7\r\r\r\rAnn\rann\r", "7", "Ann", "ann"},
        {"LF only", "2\n7\n\n\n\nAnn\nann\n", "7", "Ann", "ann"},
        {"mixed", "2\r\n7\n\r\n\r\rAnn\r\nann", "7", "Ann", "ann"},
        // CR LF is one line end, LF CR two.
        {"LF CR", "2\n\r7\n", "0", "", ""},
        {"Ctrl-Z ends the text", "2\r\n7\r\n\r\n\r\n\r\nAnn\x1a\r\nann\r\n", "7", "Ann", ""},
        {"long line cut", "2\r\n7\r\n\r\n\r\n\r\n" + longName + "\r\nann\r\n", "7",
         longName.substr(0, 255), "ann"},
    };
    for (const auto& c : cases) {
        // The rows share one session: LF CR expects empty names after rows that set them, so
        // missing lines overwrite old values.
        Read(2, c.Bytes);
        EXPECT_EQ(std::to_string(DoorSession.CommHandle), c.Handle) << c.Name;
        EXPECT_EQ(DoorSession.UserName.str(), c.User) << c.Name;
        // An empty alias stays empty in this layout; the name does not take its place.
        EXPECT_EQ(DoorSession.UserAlias.str(), c.Alias) << c.Name;
    }
}

// Every number padded with blanks, as some BBSes write them: the same
// session as without, started as usual (not ended for a time of 0).
TEST_F(DropFileTest, PaddedValuesGiveTheSameSession) {
    const struct {
        const char* Name;
        std::string Before, After;
    } pads[] = {{"none", "", ""}, {"blank", "", " "}, {"tab", "", "\t"}, {"both sides", " ", " "}};
    for (const char* file : {"DOOR32.SYS", "DOOR.SYS"}) {
        std::string unpadded;
        for (const auto& pad : pads) {
            SCOPED_TRACE(std::string(file) + ", " + pad.Name);
            Restart();
            // Makes one line from a number: padding before, the value, padding after, line end.
            const auto n = [&](const std::string& v) {
                return pad.Before + v + pad.After + "\r\n";
            };
            std::string bytes;
            if (std::string(file) == "DOOR32.SYS") {
                bytes = n("0") + n("0") + n("38400") + "BBS\r\n" + n("7") + "Ann Smith\r\nann\r\n" +
                        n("100") + n("30") + n("1") + "1\r\n";
            } else {
                // The port line is padded at its end only: it starts with COM.
                bytes = "COM0:" + pad.After + "\r\n" + n("38400") + "x\r\n2\r\n" +
                        "\r\n\r\n\r\n\r\n\r\nAnn Smith\r\nOslo\r\n\r\n\r\n\r\n" + n("100") +
                        "\r\n\r\n\r\n" + n("30") + "GR\r\n";
            }
            // The file has its real name here, because Start gets only the path and no type.
            ASSERT_EQ(ExitCodeOf([&] { Start({"/D" + WriteFile(file, bytes)}); }), -1);
            const std::string session = SessionText();
            // The first pad is "none", so its session becomes the measure for the other three. It
            // is kept per file, as the two layouts fill different fields.
            if (unpadded.empty()) unpadded = session;
            EXPECT_EQ(session, unpadded);
            EXPECT_EQ(DoorSession.TimeLeft, 30);
            // The status row shows 30 minutes as 29:60, so the padded time has reached the screen
            // as well as the session.
            EXPECT_EQ(Row(25).substr(73), "29:60");
        }
    }
}

TEST_F(DropFileTest, UnknownTypeOpensButReadsNothing) {
    DoorSession.UserName = "Sysop";
    Read(0, "2\r\n99\r\n");
    EXPECT_EQ(DoorSession.CommHandle, 0);
    EXPECT_EQ(DoorSession.UserName.str(), "Sysop");
}

TEST_F(DropFileTest, MissingFileChangesNothing) {
    DoorSession.DropFileType = 2;
    DoorSession.UserName = "Sysop";
    // Called directly, because Read expects success. On failure the path stays empty too, unlike
    // with an unknown type.
    EXPECT_FALSE(ReadDropFile(TText((Dir / "nothing").string())));
    EXPECT_EQ(DoorSession.UserName.str(), "Sysop");
    EXPECT_TRUE(DoorSession.DropFilePath.empty());
}

} // namespace
