// Guess the Number: a small door built on the Zavrin door kit. The caller
// has seven tries at a number from 1 to 100 and hears after each whether it
// is higher or lower; then the door hands the caller back to the BBS.
//
//   guess /D<drop file>     as a BBS starts it
//   guess /L                a local game on the sysop's terminal
#include <zavrin/door.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr int Lowest = 1;
constexpr int Highest = 100;
constexpr int Tries = 7;

// The number the line holds, or 0: digits only, blanks around them allowed.
int GuessOf(const TText& line) {
    const std::string_view s = line.view();
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return 0;
    const std::size_t last = s.find_last_not_of(' ');
    const std::string_view digits = s.substr(first, last - first + 1);
    if (digits.size() > 3) return 0;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

void Play() {
    std::random_device seed;
    const int number = std::uniform_int_distribution<int>(Lowest, Highest)(seed);
    DoorClrScr();
    DoorWriteLn("`0EGuess the Number");
    DoorWriteLn("");
    // What the drop file said: the caller's name, the node, the minutes left.
    const TDoorSession& s = DoorSession;
    DoorWriteLn("`07Welcome, `0F" + s.UserName.str() + "`07 (node " + s.NodeNumber.str() +
                "). You have " + std::to_string(s.TimeLeft) + " minutes.");
    DoorWriteLn("I am thinking of a number from " + std::to_string(Lowest) + " to " +
                std::to_string(Highest) + ". You have " + std::to_string(Tries) + " tries.");
    int tried = 0;
    while (tried < Tries) {
        DoorWrite("`0BTry " + std::to_string(tried + 1) + ": `0F");
        TText line;
        DoorReadLn(line);
        // A caller who hung up is not there to hear the rest; the kit tells
        // the BBS's log so.
        if (!DoorBusyCheck()) return;
        const int guess = GuessOf(line);
        if (guess < Lowest || guess > Highest) {
            DoorWriteLn("`0CA number from " + std::to_string(Lowest) + " to " +
                        std::to_string(Highest) + ", please.");
            continue;
        }
        ++tried;
        if (guess < number) {
            DoorWriteLn("`0AHigher.");
        } else if (guess > number) {
            DoorWriteLn("`0ALower.");
        } else {
            DoorWriteLn("`0EYou got it in " + std::to_string(tried) +
                        (tried == 1 ? " try!" : " tries!"));
            return;
        }
    }
    DoorWriteLn("`0DOut of tries: it was " + std::to_string(number) + ".");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("Usage: guess /D<drop file> | /L    (a door built on the Zavrin kit)");
        return 0;
    }
    InitDoorKit();
    DoorSession.ProgramName = "Guess the Number";
    DoorSession.PausePrompt = "`07Press any key to return to the BBS...";
    if (!InitDoorDriver(argc, argv)) ExitProgram(0);
    Play();
    DoorPause();
    ExitProgram(0);
}
