// The Quiz: a second door built on the Zavrin door kit, written with its
// form calls. A menu drawn from art (QUIZMENU.ANS, or QUIZMENU.ASC for a
// caller without ANSI) takes a hot key; the rules are paged; the caller's
// name is typed with editing; three Yes/No questions are scored.
//
//   quiz /D<drop file>     as a BBS starts it, in a folder with QUIZMENU.*
//   quiz /L                a local game on the sysop's terminal
#include <zavrin/door.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct TQuestion {
    const char* Text;
    char Answer;
};

constexpr TQuestion Questions[] = {
    {"Is a byte eight bits?", 'Y'},
    {"Does ANSI art draw with escape sequences?", 'Y'},
    {"Did the first BBS run on the moon?", 'N'},
};

// Longer than a screen, so that the caller sees the More prompt.
std::string Rules() {
    std::string rules = "`0EThe rules\n\n";
    for (int i = 1; i <= 30; ++i)
        rules += DoorFormat("`07{:>2}. Answer with `0FY`07 or `0FN`07; Enter means yes.\n", i);
    return rules + "`0AThat is all.\n";
}

// The menu's key, or 0 once the caller has hung up.
std::uint8_t Menu() {
    DoorClrScr();
    std::uint8_t key = DoorDisplayFileHotKeys(DoorScreenFile("QUIZMENU"), "PRQ");
    if (key == 0) {
        DoorWrite("`0FYour choice: ");
        key = DoorReadChoice("PRQ");
    }
    DoorWriteLn("");
    return key;
}

// False once the caller has hung up.
bool Play() {
    DoorWrite("`0BYour name: `0F");
    TText name;
    if (!DoorInputLine(name, {.MaxLength = 20,
                              .Allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "abcdefghijklmnopqrstuvwxyz -"}))
        return false;
    if (name.empty()) name = DoorSession.UserName;
    int score = 0;
    for (const TQuestion& q : Questions) {
        DoorWrite(DoorFormat("`07{} `0F[Y/n] ", q.Text));
        const std::uint8_t answer = DoorReadChoice("YN", 'Y');
        if (answer == 0) return false;
        DoorWriteLn(answer == 'Y' ? "Yes" : "No");
        if (answer == q.Answer) ++score;
    }
    DoorWriteLnFormat("`0F{}`07, you scored `0E{}`07 of `0E{}`07.", name.view(), score,
                      std::size(Questions));
    DoorPause();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("Usage: quiz /D<drop file> | /L    (a door built on the Zavrin kit)");
        return 0;
    }
    InitDoorKit();
    DoorSession.ProgramName = "The Quiz";
    DoorSession.PausePrompt = "`07Press any key...";
    if (!InitDoorDriver(argc, argv)) ExitProgram(0);
    for (;;) {
        const std::uint8_t key = Menu();
        if (key == 0 || key == 'Q') break;
        if (key == 'R') {
            DoorClrScr();
            if (DoorWritePaged(Rules())) DoorPause();
        } else if (!Play()) {
            break;
        }
    }
    DoorWriteLn("`07Back to the BBS.");
    ExitProgram(0);
}
