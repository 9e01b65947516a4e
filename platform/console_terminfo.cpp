#include "console_terminfo.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <unistd.h>

bool ConsoleTerminalDrawable(std::string& why) {
    const char* name = std::getenv("TERM");
    if (name == nullptr || *name == '\0') {
        why = "TERM is not set";
        return false;
    }
    int error = 0;
    // With an error pointer, setupterm reports instead of printing and
    // ending the program.
    if (setupterm(name, STDOUT_FILENO, &error) != OK) {
        why = std::string("TERM=") + name + " is not a terminal type known here";
        return false;
    }
    const char* cup = tigetstr("cup");
    const bool moves = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != '\0';
    const bool hardcopy = tigetflag("hc") > 0;
    del_curterm(cur_term);
    if (!moves || hardcopy) {
        why = std::string("TERM=") + name + " cannot place the cursor";
        return false;
    }
    return true;
}
