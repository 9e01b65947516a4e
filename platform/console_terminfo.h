// The renderer's look at the terminal database before it takes the
// terminal: kept apart because <term.h> defines macros with common names.
#pragma once

#include <string>

// True when standard output's terminal type (TERM) can be drawn on: it is
// known and can place the cursor. Else why says what is wrong, as a phrase.
// Writes nothing to the terminal.
bool ConsoleTerminalDrawable(std::string& why);
