/*
 * Decides whether the program can draw on the terminal that TERM names. The terminfo calls are
 * looked up at run time through CursesLoad and CursesSymbol, and setupterm must succeed before a
 * capability can be asked for.
 */
#include "console_terminfo.h"

#include "console_curses.h"

#include <term.h>

#include <cstdlib>
#include <unistd.h>

bool ConsoleTerminalDrawable(std::string& why) {
    const char* name = std::getenv("TERM");
    if (name == nullptr || *name == '\0') {
        why = "TERM is not set";
        return false;
    }
    const TCurses* curses = CursesLoad(why);
    if (curses == nullptr) return false;
    const auto setup = reinterpret_cast<decltype(&::setupterm)>(CursesSymbol("setupterm"));
    const auto release = reinterpret_cast<decltype(&::del_curterm)>(CursesSymbol("del_curterm"));
    // cur_term is a variable, not a function, so its symbol is the address of the pointer that
    // setupterm fills.
    const auto current = reinterpret_cast<TERMINAL**>(CursesSymbol("cur_term"));
    if (setup == nullptr || release == nullptr || current == nullptr) {
        why = "the terminal library has no terminfo calls";
        return false;
    }
    int error = 0;
    // With an error pointer, setupterm reports instead of printing and
    // ending the program.
    if (setup(name, STDOUT_FILENO, &error) != OK) {
        why = std::string("TERM=") + name + " is not a terminal type known here";
        return false;
    }
    const char* cup = curses->tigetstr("cup");
    // tigetstr gives null for an absent capability and -1 for a name that is no string capability.
    const bool moves = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != '\0';
    const bool hardcopy = curses->tigetflag("hc") > 0;
    // Released only after cup has been examined, as its text belongs to this entry.
    release(*current);
    if (!moves || hardcopy) {
        why = std::string("TERM=") + name + " cannot place the cursor";
        return false;
    }
    return true;
}
