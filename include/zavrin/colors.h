// The backtick colour codes of the door's texts.
#pragma once

#include "text.h"

// A backtick, a background character 0-7 and a foreground character 0-9 or
// A-F (upper case) become ESC [i;3f;4bm, i 1 for the bright foregrounds
// 8-F. `0E is yellow on black, `1F white on blue. In the console colours'
// order: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
// 7 light grey, 8-F their bright forms (8 dark grey, E yellow, F white). A
// code that is not valid is removed with its two characters, so no text
// can show a backtick. The door's writes translate their texts; this does
// it in place (cut at 255) for a door that measures what a text shows.
void TranslateColorCodes(TText& text);
