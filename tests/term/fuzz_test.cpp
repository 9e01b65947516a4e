// Random byte strings, biased toward what the parsers look for, with the
// invariants that must hold whatever arrives.
#include "screen.h"
#include "term/term.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

const char* const Tokens[] = {
    "\x1b", "\x1b", "[",    "\x1b[", "\x1b[",       ";",          ";",  "0",  "1",  "2", "5",
    "9",    "3",    "4",    "7",     "H",           "f",          "F",  "A",  "B",  "C", "D",
    "n",    "s",    "u",    "J",     "K",           "m",          "h",  "j",  "k",  "M", "?",
    "`",    "`",    "`0",   "`1F",   "`8",          "E",          "a",  " ",  "-",  "+", "\r",
    "\n",   "\b",   "\x07", "x",     "99999999999", "2147483648", "80", "24", "25",
};

class TFuzzInput {
  public:
    explicit TFuzzInput(unsigned seed) : Random(seed) {}

    std::string Next() {
        // Mostly short strings, some up to the full 255.
        const std::size_t length = Pick(4) == 0 ? Pick(256) : Pick(48);
        std::string s;
        while (s.size() < length) {
            if (Pick(8) == 0) {
                s += static_cast<char>(Pick(256));
            } else {
                s += Tokens[Pick(std::size(Tokens))];
            }
        }
        return s.substr(0, length);
    }

    std::size_t Pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(Random);
    }

  private:
    std::mt19937 Random;
};

TEST(TermFuzz, Translation) {
    TFuzzInput input(20240601);
    for (int i = 0; i < 300000; ++i) {
        const std::string in = input.Next();
        TText text(in);
        TranslateColorCodes(text);
        ASSERT_LE(text.size(), TText::MaxLength) << i;
        ASSERT_EQ(text.view().find('`'), std::string_view::npos) << i;
        if (in.find('`') == std::string::npos) {
            ASSERT_EQ(text.str(), in) << i;
        }
    }
}

void CheckInvariants(int i) {
    const TConsoleWindow w = ConsoleWindow();
    ASSERT_GE(ConsoleCursorCol(), 1) << i;
    ASSERT_LE(ConsoleCursorCol(), w.Col2 - w.Col1 + 1) << i;
    ASSERT_GE(ConsoleCursorRow(), 1) << i;
    ASSERT_LE(ConsoleCursorRow(), w.Row2 - w.Row1 + 1) << i;
    ASSERT_GE(Ansi.AnsiSeqLen, 0) << i;
    ASSERT_LE(Ansi.AnsiSeqLen, AnsiSeqRoom) << i;
    ASSERT_TRUE(Ansi.State == TAnsiState::TState::Sequence || Ansi.AnsiSeqLen == 0) << i;
}

struct TStart {
    TConsoleWindow Window;
    int Col, Row;
    std::string Prefix; // leaves the parser somewhere, maybe inside a sequence
};

TStart RandomStart(TFuzzInput& input) {
    TStart s{};
    if (input.Pick(2) == 0) {
        s.Window = {1, 1, ConsoleCols, ConsoleRows - 1};
    } else {
        s.Window.Col1 = 1 + static_cast<int>(input.Pick(40));
        s.Window.Row1 = 1 + static_cast<int>(input.Pick(12));
        s.Window.Col2 = s.Window.Col1 + static_cast<int>(input.Pick(41));
        s.Window.Row2 = s.Window.Row1 + static_cast<int>(input.Pick(14));
    }
    s.Col = 1 + static_cast<int>(
                    input.Pick(static_cast<std::size_t>(s.Window.Col2 - s.Window.Col1 + 1)));
    s.Row = 1 + static_cast<int>(
                    input.Pick(static_cast<std::size_t>(s.Window.Row2 - s.Window.Row1 + 1)));
    s.Prefix = input.Next().substr(0, 12);
    return s;
}

void Prepare(const TStart& s) {
    ConsoleReset();
    ConsoleSetWindow(s.Window.Col1, s.Window.Row1, s.Window.Col2, s.Window.Row2);
    ConsoleSetCursor(s.Col, s.Row);
    AnsiReset();
    AnsiWriteLocal(TText(s.Prefix));
}

// One long stream: state and screen carry over from string to string, and
// every piece must leave the cursor inside the window. Every 25th string
// is also replayed from a fresh start whole and in random pieces, and both
// must leave the same screen.
TEST(TermFuzz, Interpreter) {
    TFuzzInput input(19930401);
    TStart stream = RandomStart(input);
    Prepare(stream);
    for (int i = 0; i < 300000; ++i) {
        if (i % 1000 == 0) {
            stream = RandomStart(input);
            Prepare(stream);
        }
        if (input.Pick(50) == 0) AnsiReset();
        std::string in = input.Next();
        if (input.Pick(2) == 0) {
            TText text(in);
            TranslateColorCodes(text);
            in = text.str();
        }
        for (std::size_t k = 0; k < in.size();) {
            const std::size_t piece = 1 + input.Pick(8);
            AnsiWriteLocal(TText(in.substr(k, piece)));
            k += piece;
            ASSERT_NO_FATAL_FAILURE(CheckInvariants(i));
        }
        if (i % 25 == 0) {
            const TStart start = RandomStart(input);
            Prepare(start);
            AnsiWriteLocal(TText(in));
            ASSERT_NO_FATAL_FAILURE(CheckInvariants(i));
            const TScreenShot whole = TakeScreenShot();
            Prepare(start);
            for (std::size_t k = 0; k < in.size();) {
                const std::size_t piece = 1 + input.Pick(16);
                AnsiWriteLocal(TText(in.substr(k, piece)));
                k += piece;
            }
            ASSERT_EQ(ScreenDifference(whole, TakeScreenShot()), "") << i;
            Prepare(stream); // the stream goes on from a fresh screen
        }
    }
}

// The interpreter draws a run of text at once, and the console writes a run
// of bytes at once: both must leave what one byte at a time leaves, in any
// window and from any cell (wraps at the right edge, scrolls at the bottom,
// control bytes inside the run).
TEST(TermFuzz, RunsDrawAsOneByteAtATime) {
    TFuzzInput input(20250214);
    for (int i = 0; i < 5000; ++i) {
        const TStart start = RandomStart(input);
        std::string in = input.Next();
        if (input.Pick(3) == 0) in += std::string(input.Pick(200), static_cast<char>('a' + i % 26));
        const TText text(in);

        Prepare(start);
        AnsiWriteLocal(text);
        const TScreenShot runs = TakeScreenShot();
        Prepare(start);
        for (std::size_t k = 0; k < text.size(); ++k) AnsiFeedChar(text.Byte(k));
        ASSERT_EQ(ScreenDifference(TakeScreenShot(), runs), "") << i;

        Prepare(start);
        ConsoleWriteBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        const TScreenShot bytes = TakeScreenShot();
        Prepare(start);
        for (std::size_t k = 0; k < text.size(); ++k) ConsoleWriteChar(text.Byte(k));
        ASSERT_EQ(ScreenDifference(TakeScreenShot(), bytes), "") << i;
    }
}

} // namespace
