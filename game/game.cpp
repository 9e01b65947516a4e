#include "game.h"

#include "comm/comm.h"
#include "term/term.h"

#include <cerrno>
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

} // namespace

void CheckAnswersFile() {
    if (Game.AnswersFile.Open("ANSWERS.DAT")) return;
    DoorWriteLn("`0CERROR: ANSWERS.DAT not found!");
    DoorWriteLn("");
    DoorWriteLn("`0EPlease create an ANSWERS.DAT file before running");
    DoorWriteLn("this program again (see the documentation about");
    DoorWriteLn("creating ANSWERS.DAT).");
    DoorWriteLn("");
    DoorWriteLn("`0BPress any key to return to the operating system.");
    DoorPause();
    ExitProgram(0);
}

void PickAnswer() {
    CheckAnswersFile();
    TTextFile& file = Game.AnswersFile;
    file.SetWorkHook(AnswersFileWork);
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

std::int32_t AnswerColumnFor(std::size_t length) {
    // Past 80 characters no centred column exists; the answer starts at the
    // left edge and wraps.
    if (length > 80) return 1;
    return static_cast<std::int32_t>((80 - length) / 2);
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
    Game.AnswerColumn = AnswerColumnFor(Game.Answer.size());
    DoorCursorTo(19, Game.AnswerColumn);
    DoorWriteLn(TText("`0D") + Game.Answer + "`0C");
    DoorCursorTo(21, 21);
    DoorPause();
}

void RunZavrin(int argc, const char* const* argv) {
    SignalsInstall();
    ConsoleOpen();
    AnsiInit();
    TelnetInit();
    SerialInit();
    StdioInit();
    CommInit();
    DoorInit();
    DoorSession.ProgramName = "The Magic Zavrin";
    DoorSession.PausePrompt = "Press any key to return to the BBS...";
    if (!InitDoorDriver(argc, argv)) ExitProgram(0);
    PickAnswer();
    AskQuestion();
    ExitProgram(0);
}
