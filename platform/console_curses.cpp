/*
 * Opens the terminal library at run time and resolves the functions and variables the renderer
 * uses into one shared table. CursesLoad opens the library once, then fills the table through
 * Take, and hands it out only when no name was missing. CursesSymbol looks up further names
 * through the same handle, so it depends on an earlier CursesLoad.
 */
#include "console_curses.h"

#include <dlfcn.h>

namespace {

void* Library = nullptr;
TCurses Table{};
// Set only once the table is complete; an open Library alone does not mean that.
bool Loaded = false;

template <typename T> bool Take(T& slot, const char* name, std::string& missing) {
    slot = reinterpret_cast<T>(dlsym(Library, name));
    // Keeps the first missing name only: without both beep and COLORS, why names beep.
    if (slot == nullptr && missing.empty()) missing = name;
    return slot != nullptr;
}

} // namespace

const TCurses* CursesLoad(std::string& why) {
    if (Loaded) return &Table;
    // After a failed symbol lookup the handle stays open, so a later call repeats only the
    // lookups.
    if (Library == nullptr) {
        Library = dlopen(ZAVRIN_CURSES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (Library == nullptr) {
            const char* error = dlerror();
            why = std::string("the terminal library cannot be loaded (") +
                  (error != nullptr ? error : ZAVRIN_CURSES_LIBRARY) + ")";
            return nullptr;
        }
    }
    std::string missing;
    TCurses& t = Table;
    Take(t.newterm, "newterm", missing);
    Take(t.set_term, "set_term", missing);
    Take(t.delscreen, "delscreen", missing);
    Take(t.endwin, "endwin", missing);
    Take(t.raw, "raw", missing);
    Take(t.noecho, "noecho", missing);
    Take(t.nonl, "nonl", missing);
    Take(t.typeahead, "typeahead", missing);
    Take(t.intrflush, "intrflush", missing);
    Take(t.leaveok, "leaveok", missing);
    Take(t.scrollok, "scrollok", missing);
    Take(t.clearok, "clearok", missing);
    Take(t.has_colors, "has_colors", missing);
    Take(t.start_color, "start_color", missing);
    Take(t.assume_default_colors, "assume_default_colors", missing);
    Take(t.init_pair, "init_pair", missing);
    Take(t.resize_term, "resize_term", missing);
    Take(t.werase, "werase", missing);
    Take(t.mvwaddch, "mvwaddch", missing);
    Take(t.setcchar, "setcchar", missing);
    Take(t.mvwadd_wch, "mvwadd_wch", missing);
    Take(t.wmove, "wmove", missing);
    Take(t.wrefresh, "wrefresh", missing);
    Take(t.curs_set, "curs_set", missing);
    Take(t.beep, "beep", missing);
    // dlsym also searches the library's dependencies, so these are found even when they live in a
    // separate terminfo library.
    Take(t.tigetstr, "tigetstr", missing);
    Take(t.tigetflag, "tigetflag", missing);
    Take(t.putp, "putp", missing);
    // For variables dlsym gives the address, so readers see the current value, such as LINES after
    // a resize.
    Take(t.Stdscr, "stdscr", missing);
    Take(t.Curscr, "curscr", missing);
    Take(t.Lines, "LINES", missing);
    Take(t.Cols, "COLS", missing);
    Take(t.Colors, "COLORS", missing);
    Take(t.ColorPairs, "COLOR_PAIRS", missing);
    Take(t.AcsMap, "acs_map", missing);
    if (!missing.empty()) {
        why = std::string("the terminal library " ZAVRIN_CURSES_LIBRARY " has no ") + missing;
        return nullptr;
    }
    Loaded = true;
    return &Table;
}

void* CursesSymbol(const char* name) {
    return Library != nullptr ? dlsym(Library, name) : nullptr;
}
