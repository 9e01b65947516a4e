// The terminal library (ncursesw, and the terminfo library it brings), loaded
// when the console is first drawn: a session whose console is never drawn
// (a door under a BBS, its standard streams no terminal) maps none of it.
// Only the renderer's files include this; they call the library through the
// table and never by its own names.
#pragma once

#define NCURSES_NOMACROS
#include <curses.h>

#include <string>

struct TCurses {
    decltype(&::newterm) newterm;
    decltype(&::set_term) set_term;
    decltype(&::delscreen) delscreen;
    decltype(&::endwin) endwin;
    decltype(&::raw) raw;
    decltype(&::noecho) noecho;
    decltype(&::nonl) nonl;
    decltype(&::typeahead) typeahead;
    decltype(&::intrflush) intrflush;
    decltype(&::leaveok) leaveok;
    decltype(&::scrollok) scrollok;
    decltype(&::clearok) clearok;
    decltype(&::has_colors) has_colors;
    decltype(&::start_color) start_color;
    decltype(&::assume_default_colors) assume_default_colors;
    decltype(&::init_pair) init_pair;
    decltype(&::resize_term) resize_term;
    decltype(&::werase) werase;
    decltype(&::mvwaddch) mvwaddch;
    decltype(&::setcchar) setcchar;
    decltype(&::mvwadd_wch) mvwadd_wch;
    decltype(&::wmove) wmove;
    decltype(&::wrefresh) wrefresh;
    decltype(&::curs_set) curs_set;
    decltype(&::beep) beep;
    decltype(&::tigetstr) tigetstr;
    decltype(&::tigetflag) tigetflag;
    decltype(&::putp) putp;

    // The library's variables.
    WINDOW** Stdscr;
    WINDOW** Curscr;
    int* Lines;
    int* Cols;
    int* Colors;
    int* ColorPairs;
    chtype* AcsMap;
};

// The loaded library, loaded at the first call; null when it cannot be
// loaded, and why then says why, as a phrase.
const TCurses* CursesLoad(std::string& why);
// Another symbol of the loaded library (after a CursesLoad that worked), or
// null.
void* CursesSymbol(const char* name);
