// The door's question to a remote caller's terminal at the start of every
// session, after its first attribute reset: CR, a light horizontal line in
// UTF-8 and a cursor-position request; then, after the report or half a
// second without one, CR, three blanks and CR take away what the terminal
// drew. CP437 terminals answer with the line drawn as three glyphs (column
// 4), which keeps the door in CP437; a UTF-8 terminal draws one (column 2).
#pragma once

#include <string>

const std::string DoorAsk = "\r\xe2\x94\x80\x1b[6n";
const std::string DoorAskClear = "\r   \r";
const std::string Cp437Report = "\x1b[1;4R";
const std::string Utf8Report = "\x1b[1;2R";
// A remote session's bytes before its first screen: the reset, the
// question, and start-up's closing reset.
const std::string DoorStartBytes = "\x1b[0;37m" + DoorAsk + DoorAskClear + "\x1b[0;37m";
