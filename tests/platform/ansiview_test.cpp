// ansiview without a terminal: its command line, its errors, and the screen
// it writes as text when standard output is a file or a pipe.
#include "support/files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Code stays -1 when the command could not be started or did not end by a normal exit, so a test
// that expects 0 or 1 fails in both cases.
struct TRun {
    int Code = -1;
    std::string Out, Err;
};

class Ansiview : public ::testing::Test {
  protected:
    TTempDir Temp{"ansiview"};
    // A reference into Temp, so Temp has to stay declared before it.
    const fs::path& Dir = Temp.Path;

    // Each call overwrites the same screen.ans, so a test can hold only one input at a time.
    // Binary mode keeps CR LF and control bytes as given, and the temporary stream closes at the
    // end of its statement, before a viewer can open the path.
    std::string Write(const std::string& bytes) {
        const fs::path path = Dir / "screen.ans";
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // `timeout` keeps a viewer that waits for a key from hanging the suite.
    TRun Viewer(const std::string& args) {
        TRun run;
        const fs::path err = Dir / "stderr";
        // The shell splits args unquoted: "a b" arrives as two arguments and "" as none. popen
        // carries standard output only, so standard error goes through a file.
        const std::string command = "timeout 60 " + std::string(ANSIVIEW_BIN) + " " + args +
                                    " < /dev/null 2> " + err.string();
        FILE* p = popen(command.c_str(), "r");
        if (p == nullptr) return run;
        std::array<char, 4096> buf{};
        std::size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) run.Out.append(buf.data(), n);
        // pclose waits for the command to end, so the error file is complete when it is read
        // below. A viewer that hangs shows up as exit code 124, from timeout.
        const int status = pclose(p);
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Err = ReadFileBytes(err);
        return run;
    }
};

TEST_F(Ansiview, HelpVersionAndAWrongCommandLine) {
    for (const char* help : {"--help", "-h"}) {
        const TRun run = Viewer(help);
        EXPECT_EQ(run.Code, 0) << help;
        // rfind from position 0 can match only at the start, so this checks that the usage line
        // comes first.
        EXPECT_EQ(run.Out.rfind("Usage: ansiview [--plain] FILE\n", 0), 0u) << run.Out;
        for (const char* word : {"--plain", "--version", "PgUp", "q, Esc", "less -R"})
            EXPECT_NE(run.Out.find(word), std::string::npos) << word;
        EXPECT_EQ(run.Err, "");
    }
    const TRun version = Viewer("--version");
    EXPECT_EQ(version.Code, 0);
    EXPECT_EQ(version.Out, "ansiview " ZAVRIN_VERSION "\n");

    struct TCase {
        const char* Args;
        const char* Err;
    };
    // One byte without a line end; the expected "x\n" below shows that the viewer ends the row
    // itself.
    const std::string file = Write("x");
    for (const TCase& c : {TCase{"", "Usage: ansiview [--plain] FILE\n"},
                           TCase{"--colour x", "ansiview: unknown option --colour\n"
                                               "Usage: ansiview [--plain] FILE\n"},
                           TCase{"a b", "Usage: ansiview [--plain] FILE\n"}}) {
        const TRun run = Viewer(c.Args);
        EXPECT_EQ(run.Code, 1) << c.Args;
        EXPECT_EQ(run.Out, "") << c.Args;
        EXPECT_EQ(run.Err, c.Err) << c.Args;
    }
    // After "--" a name that starts with a dash is a file.
    const TRun dashed = Viewer("-- " + file);
    EXPECT_EQ(dashed.Code, 0);
    EXPECT_EQ(dashed.Out, "x\n");
}

TEST_F(Ansiview, MissingOrUnreadableFileIsReportedWithExitCode1) {
    struct TCase {
        std::string Path, Reason;
    };
    // Linux lets a directory be opened for reading and fails only at the read, yet the message
    // expected for it is the same "cannot open" one.
    for (const TCase& c : {TCase{"/nonexistent/zavrin/screen.ans", "No such file or directory"},
                           TCase{ZAVRIN_TEST_DATA, "Is a directory"}}) {
        const TRun run = Viewer(c.Path);
        EXPECT_EQ(run.Code, 1) << c.Path;
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "ansiview: cannot open " + c.Path + ": " + c.Reason + "\n");
    }
}

// Input lines end in CR LF, as in a screen file, while ExpectedLines gives the same rows with the
// bare LF of the text output.
std::string NumberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

std::string ExpectedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// The screen as text: the file drawn as the console draws it, every row that
// scrolled off kept, blanks at the ends of rows and blank rows at the end
// left out; colours as SGR sequences, each line starting and ending plain.
TEST_F(Ansiview, WritesTheWholeScreenAsTextWhenOutputIsNoTerminal) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::string Plain;
        std::string Colour; // empty: the same as Plain
    };
    const std::string x80(80, 'x');
    std::string bottomRight;
    // Twenty-four line breaks put the cursor on row 25, the last one. Eighty more glyphs then fill
    // that row to its corner, which scrolls the screen, and "tail" lands on a new row.
    for (int i = 0; i < 24; ++i) bottomRight += "r\r\n";
    std::string rows24;
    for (int i = 0; i < 24; ++i) rows24 += "r\n";
    // The blink case colours one X and then clears to the row's end in red: --plain drops those 79
    // blanks, but the coloured output keeps them because their background shows. The case with
    // byte 0 passes its length, 5, since a C string would end at the first byte, and splits the
    // literal because "\xffb" would read as one escape. Eighty glyphs already move the cursor to
    // the next row, so the CR LF after them leaves that row empty.
    const TCase cases[] = {
        {"colours and CP437 glyphs", "A\x1b[1;33mB\x1b[44m \x1b[0m\xc9\xcd\xbb\x01",
         "AB \u2554\u2550\u2557\u263a\n",
         "A\x1b[0;1;33;40mB\x1b[0;1;33;44m \x1b[0m\u2554\u2550\u2557\u263a\n"},
        {"blink, and a background to the row's end", "\x1b[5;31mX\x1b[0;41m\x1b[K", "X\n",
         "\x1b[0;5;31;40mX\x1b[0;37;41m" + std::string(79, ' ') + "\x1b[0m\n"},
        {"bytes 0 and 255 are blanks, control bytes glyphs",
         std::string("\0a\xff"
                     "b\x0e",
                     5),
         " a b\u266b\n", ""},
        {"a colour code in a screen file loses its backtick", "`1FHi", "1FHi\n", ""},
        {"Ctrl-Z ends the file", "shown\x1ahidden", "shown\n", ""},
        {"80 columns then CR LF leave a blank row", x80 + "\r\ny", x80 + "\n\ny\n", ""},
        {"a file longer than the screen", NumberedLines(60), ExpectedLines(60), ""},
        {"a glyph in the bottom-right cell scrolls", bottomRight + x80 + "tail",
         rows24 + x80 + "\ntail\n", ""},
        {"a clear keeps the screen drawn before it", "\x1b[2Jfirst\r\n\x1b[2J\x1b[1;1Hsecond",
         "first\nsecond\n", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = Write(c.Bytes);
        const TRun plain = Viewer("--plain " + file);
        EXPECT_EQ(plain.Code, 0);
        EXPECT_EQ(plain.Out, c.Plain);
        EXPECT_EQ(plain.Err, "");
        const TRun colour = Viewer(file);
        EXPECT_EQ(colour.Code, 0);
        // Where Colour is empty the text has default colours throughout, so the run without
        // --plain must add no sequences at all.
        EXPECT_EQ(colour.Out, c.Colour.empty() ? c.Plain : c.Colour);
    }
}

} // namespace
