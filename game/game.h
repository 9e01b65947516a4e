// The Magic Zavrin: one question, one answer drawn at random from
// ANSWERS.DAT, over the door session.
#pragma once

#include <zavrin/door.h>

#include <cstdint>
#include <string>

struct TGame {
    TTextFile AnswersFile;
    TText Answer;
    TText Question;
    std::int32_t AnswerColumn = 0;
    std::int32_t LineCount = 0;
    std::int32_t PickedLine = 0;
};
extern TGame Game;

// The generator: seed := seed * 134775813 + 1 (mod 2^32), then the high 32
// bits of seed * n; 0 for n = 0.
extern std::uint32_t RandomSeed;
std::uint32_t RandomBelow(std::uint32_t n);

void CheckAnswersFile();
void PickAnswer();
void AskQuestion();
// The characters a text shows once its colour codes are translated: every
// byte but those of escape sequences (and of invalid codes, which go).
std::size_t VisibleLength(const TText& text);
// The column on row 19 that centres the text as shown.
std::int32_t AnswerColumnFor(const TText& text);

// What --help, -h, -? and /? print.
extern const char* const ZavrinUsage;
// The arguments that only print and end: the help switches and --version,
// whole arguments in any case, anywhere on the command line; the first of
// them decides. Text gets what to print on standard output ("zavrin
// VERSION" for --version). False when there is none.
bool ZavrinInfoSwitch(int argc, const char* const* argv, const char* version, std::string& text);

// The whole program: the help and version switches (before anything else,
// so that no terminal is touched), module start-up, the game, exit code 0.
[[noreturn]] void RunZavrin(int argc, const char* const* argv, const char* version);
