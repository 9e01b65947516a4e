#include "game.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

TGame Game;
std::uint32_t RandomSeed = 0;

std::uint32_t RandomBelow(std::uint32_t n) {
    RandomSeed = RandomSeed * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(RandomSeed) * n) >> 32);
}

namespace {

// A read failure after a good open stops the program with the error number
// as its exit code, so the sysop learns what went wrong.
[[noreturn]] void IoError(int error) {
    DoorNoteEnd("ANSWERS.DAT could not be read through");
    DoorReportError("PickAnswer", "I/O error " + std::to_string(error) + " reading ANSWERS.DAT");
    ExitProgram(error);
}

void CheckIo() {
    const int error = Game.AnswersFile.Error();
    if (error != 0) IoError(error);
}

// Reading a huge file takes a while: the watchdog keeps stop signals and the
// time limit in force, and once the caller has hung up the rest of the file
// is not worth reading.
void AnswersFileWork() {
    if (!DoorBusyCheck()) Game.AnswersFile.Abandon();
}

// Also what a file without a single answer gets: the game cannot be played.
void WriteNotFound() {
    DoorWriteLn("`0CERROR: ANSWERS.DAT not found!");
    DoorWriteLn("");
    DoorWriteLn("`0EPlease create an ANSWERS.DAT file before running");
    DoorWriteLn("this program again (see the documentation about");
    DoorWriteLn("creating ANSWERS.DAT).");
    DoorWriteLn("");
    DoorWriteLn("`0BPress any key to return to the operating system.");
}

// True when some line holds a character; the file is back at its start.
// A file of nothing but line ends would only ever give a blank answer.
bool HasUsableLine(TTextFile& file) {
    std::uint8_t block[4096];
    bool usable = false;
    for (std::size_t n = 0; !usable && (n = file.ReadText(block, sizeof block)) > 0;) {
        usable =
            std::any_of(block, block + n, [](std::uint8_t b) { return b != '\r' && b != '\n'; });
    }
    CheckIo();
    if (!file.Rewind()) CheckIo();
    return usable;
}

} // namespace

void CheckAnswersFile() {
    TTextFile& file = Game.AnswersFile;
    file.SetWorkHook(AnswersFileWork);
    if (FileState("ANSWERS.DAT") == TFileState::Missing) {
        DoorErrorLine("ANSWERS.DAT not found");
        WriteNotFound();
    } else if (!file.Open("ANSWERS.DAT")) {
        // A file there that cannot be opened (no permission, a folder, no
        // descriptor left) ends as a read error of it does: with its error
        // number, so that the BBS sees a failure.
        const int error = file.Error() != 0 ? file.Error() : EIO;
        DoorNoteEnd("ANSWERS.DAT cannot be read");
        DoorErrorLine(std::string("ANSWERS.DAT cannot be read: ") + std::strerror(error));
        DoorWriteLn("`0CCheckAnswersFile :: ERROR :: ANSWERS.DAT cannot be read!");
        DoorWriteLn("");
        DoorWriteLn(DoorSession.LocalMode ? "`0BPress any key to return to the operating system."
                                          : "`0BPress any key to return to the BBS.");
        DoorPause();
        ExitProgram(error);
    } else if (!HasUsableLine(file)) {
        file.Close();
        DoorErrorLine("ANSWERS.DAT holds no answer: every line in it is empty");
        WriteNotFound();
    } else {
        return;
    }
    DoorPause();
    ExitProgram(0);
}

void PickAnswer() {
    CheckAnswersFile();
    TTextFile& file = Game.AnswersFile;
    const std::int64_t lines = file.CountLines(Game.Answer);
    CheckIo();
    // The count and the draw are 32 bits wide: a file with more lines cannot
    // be read through.
    if (lines > std::numeric_limits<std::int32_t>::max()) IoError(EFBIG);
    Game.LineCount = static_cast<std::int32_t>(lines);
    if (file.WasAbandoned()) {
        file.Close();
        return;
    }
    if (!file.Rewind()) CheckIo();
    RandomSeed = ClockMillis();
    Game.PickedLine =
        static_cast<std::int32_t>(RandomBelow(static_cast<std::uint32_t>(Game.LineCount)));
    Game.LineCount = 0;
    while (Game.LineCount != Game.PickedLine && !file.WasAbandoned()) {
        file.ReadLine(Game.Answer);
        CheckIo();
        ++Game.LineCount;
    }
    file.Close();
}

std::size_t VisibleLength(const TText& text) {
    TText shown = text;
    TranslateColorCodes(shown);
    const std::string_view s = shown.view();
    std::size_t visible = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\x1b') {
            ++visible;
        } else if (i + 1 < s.size() && s[i + 1] == '[') {
            // A control sequence runs to its final byte, @ to ~.
            for (i += 2; i < s.size() && (s[i] < '@' || s[i] > '~'); ++i) {
            }
        } else {
            ++i; // ESC and the one character that follows it
        }
    }
    return visible;
}

std::int32_t AnswerColumnFor(const TText& text) {
    const std::size_t length = VisibleLength(text);
    // Past 80 characters no centred column exists; the answer starts at the
    // left edge and wraps. Column 0 would be no column at all: the caller's
    // terminal takes it as 1, the console ignores the move.
    if (length > 80) return 1;
    return std::max<std::int32_t>(1, static_cast<std::int32_t>((80 - length) / 2));
}

void AskQuestion() {
    DoorClrScr();
    DoorDisplayFile("ZAVRIN.ANS");
    DoorCursorTo(14, 25);
    DoorWriteLn("`0BYour question for the zavrin: `0E");
    while (Game.Question.empty()) {
        DoorCursorTo(15, 1);
        DoorWrite(": ");
        DoorReadLn(Game.Question);
    }
    DoorCursorTo(17, 11);
    DoorWriteLn("`0AThe Zavrin has consulted the powers that be and says: ");
    const TText answerLine = TText("`0D") + Game.Answer + "`0C";
    Game.AnswerColumn = AnswerColumnFor(answerLine);
    DoorCursorTo(19, Game.AnswerColumn);
    DoorWriteLn(answerLine);
    DoorCursorTo(21, 21);
    DoorPause();
}

const char* const ZavrinUsage =
    "Usage: zavrin /L                      play a local game on this terminal\n"
    "       zavrin /D<path> [/T] [/P<n>] [/N<n>] [/RAW | /TELNET] [/UTF8 | /CP437]\n"
    "                                      run as a door for a BBS caller\n"
    "       zavrin --help | --version\n"
    "The Magic Zavrin, a BBS door game that answers the caller's questions.\n"
    "\n"
    "  /L          a local session on the console, with no caller\n"
    "  /D<path>    the drop file the BBS wrote; its name gives its kind:\n"
    "              DOOR.SYS, DOOR32.SYS or DORINFO* (such as DORINFO1.DEF)\n"
    "  /T          the connection is a telnet socket\n"
    "  /P<n>       the connection's handle, a descriptor inherited from the BBS\n"
    "              (-1: standard input and output)\n"
    "  /N<n>       the node number\n"
    "  /RAW        the socket is raw: the host does the telnet work\n"
    "  /TELNET     the socket is telnet, also under Synchronet\n"
    "  /UTF8       the caller's terminal speaks UTF-8: it gets the glyphs as UTF-8\n"
    "  /CP437      the caller's terminal speaks CP437 (without either switch the\n"
    "              door asks the terminal at the start)\n"
    "  --help      this text (also -h, -? and /?)\n"
    "  --version   the version\n"
    "Switches may be in any case; a value follows its switch with no blank (/P5).\n"
    "\n"
    "Files, in the working folder: ANSWERS.DAT (the answers, one per line) and\n"
    "ZAVRIN.ANS (the title screen, an ANSI screen file).\n"
    "Exit codes: 0 a normal end; 1 a session that cannot start (the reason is on\n"
    "standard error); another number: the I/O error number when ANSWERS.DAT\n"
    "cannot be read through.\n"
    "More: man 6 zavrin, and share/doc/zavrin/README.md where it is installed.\n";

bool ZavrinInfoSwitch(int argc, const char* const* argv, const char* version, std::string& text) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] != nullptr ? argv[i] : "";
        for (char& c : arg) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (arg == "--HELP" || arg == "-H" || arg == "-?" || arg == "/?") {
            text = ZavrinUsage;
            return true;
        }
        if (arg == "--VERSION") {
            text = std::string("zavrin ") + version + "\n";
            return true;
        }
    }
    return false;
}

void RunZavrin(int argc, const char* const* argv, const char* version) {
    if (std::string text; ZavrinInfoSwitch(argc, argv, version, text)) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    InitDoorKit();
    DoorSession.ProgramName = "The Magic Zavrin";
    DoorSession.PausePrompt = "Press any key to return to the BBS...";
    if (!InitDoorDriver(argc, argv)) ExitProgram(0);
    PickAnswer();
    AskQuestion();
    ExitProgram(0);
}
