// The door session: start-up from the command line and the drop file, the
// session variables, output to the caller and the console, input from
// either side, and the session clock with its watchdog and status bar.
//
// door/ has two headers. What a door program calls is the kit's public
// interface, zavrin/door.h, installed with the kit. This one is the inner
// face: what the door layer's own files and its tests share and a door
// program never calls. A declaration goes in the public one only when a
// door built on the installed kit needs it; everything else goes here.
#pragma once

#include "zavrin/door.h"

#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <string_view>

// A key wait on a port that cannot wake it polls this often, and the
// watchdog's two draws each end with a pause this long.
inline constexpr std::int32_t DoorPollMs = 15;

// How long a key wait may sleep before CheckTimeLimits would do anything
// (watchdog.cpp).
std::int64_t WatchdogQuietMs();

// The door's part in the port's waits for room (commwait.cpp), handed to
// the comm front at start-up.
void DoorCommWait();

// Module initialiser: registers DoorExitProc.
void DoorInit();

// Start-up (InitDoorDriver is public).
void LocalLogin();
void SetKeyboardBinaryMode();

// Drop files.
// A path longer than the system's limit is refused: the session ends with
// exit code 1 rather than opening some other, cut path.
bool ReadDropFile(const TPathText& path);
void ReadDoorSys(TTextFile& file);
void ReadDoor32Sys(TTextFile& file);
void ReadDorInfo(TTextFile& file);
// The kinds ReadDropFile finds by the file's name when start-up found none.
void ReadChainTxt(TTextFile& file);
void ReadCallInfo(TTextFile& file);
void ReadSfDoors(TTextFile& file);
void ReadTriBbs(TTextFile& file);
// Leading spaces, an optional sign, then decimal digits or $ and hex digits
// to the end of the text or to blanks (spaces, tabs) that end it; anything
// else, or a value outside 32 bits, is 0.
std::int32_t NumberValue(std::string_view text);
// The text with a to z as capitals, for the names and words that drop files
// and switches give in any case.
std::string UpperAscii(std::string_view text);

// Output (the writes are public). This one skips the watchdog: it writes
// the watchdog's own closing messages.
void DoorWriteLnNoCheck(const TText& s);
// The echo of a typed key: to the caller as DoorWrite sends it, and on the
// console as its glyph, so that what a caller types cannot act on the
// sysop's screen (an ESC sequence, a BS); only CR, the end of the line, acts.
// The caller is not sent the bytes of an escape sequence (a cursor or
// function key, the Esc key), which would act on the caller's own screen.
void DoorEcho(std::uint8_t ch);

// The caller's terminal.
// Everything the door sends to the caller goes through here: as it is, or
// for a terminal that speaks UTF-8 as the UTF-8 of each byte's CP437 glyph
// (escape sequences and the controls that act unchanged).
void DoorSendRemote(const TText& s);
// The same for the echo of a typed key, which goes out at once when nothing
// is queued ahead of it.
void DoorSendEcho(const TText& s);
// Unless a switch chose: asks the caller's terminal whether it speaks UTF-8.
// It sends CR, the UTF-8 of a light horizontal line and a cursor-position
// request, waits at most DoorAskWaitMs for the report, and clears the line
// (CR, three blanks, CR). A report at column 2 means UTF-8; any other, or
// none in time, CP437. The report is taken out of the caller's keys also
// when it comes later; keys typed meanwhile are kept.
void DoorAskCharset();
// The same in two halves, so that the door can work while the report
// travels: the first sends the question, the second waits for the rest of
// DoorAskWaitMs (or, without wait, only looks at what has come) and clears
// the line. The second does nothing unless a question is open.
void DoorAskCharsetSend();
void DoorAskCharsetFinish(bool wait = true);
inline constexpr std::int32_t DoorAskWaitMs = 500;
// The caller's keys: the port's bytes with the report taken out and, from a
// UTF-8 terminal, characters as their CP437 bytes. Ready: a key can be
// taken now (bytes held as the start of a report or of a character become
// keys after DoorAskWaitMs without more, or once the carrier is gone).
bool DoorCallerKeyReady();
std::uint8_t DoorCallerGetKey();
// How long a key wait may sleep before held bytes become keys: 0 with a key
// ready, -1 when nothing is held.
std::int32_t DoorCallerKeyDueMs();

// Input and the session clock (the key and line reads, the watchdog and
// ElapsedSeconds are public).
// How long one sleep of the key wait may last: until the watchdog would next
// act, at most 15 ms when the port cannot end the sleep on input or a
// hang-up (wakesOnInput false), and no longer than the console needs to make
// a held key of what it has.
std::int32_t DoorKeyWaitMs(bool wakesOnInput);
void DoorExitProc();
// The session clock in ms since the midnight of the session's first day:
// the time of day at the start, carried on by a counter that never steps,
// so a session counts on across midnight and through changes of the
// system's time.
std::int64_t SessionClock();
// Starts the session clock (the time of day it starts from and the two
// readings).
void StartSessionClock();

// Diagnostics. A problem is shown on the console as "Proc :: ERROR ::
// message" and written to standard error as "program: message", program
// being the name the door was started by (set by InitDoorDriver), or as
// "message" alone under Synchronet (SBBSNODE set), which names the program
// itself in its log. Outside text in a line is made visible
// (ConsoleErrorLine).
// Called first by start-up: the program's name, and a fresh start for the
// session's diagnostics.
void DoorDiagnosticsStart(const char* programPath);
// From here on no line goes to standard error: the caller is on the
// standard streams, and standard error may be the caller's screen (ENiGMA½
// hands the door its pseudo-terminal, Synchronet forwards it to the caller).
// The caller gets the door's own screens instead.
void DoorErrorLinesOff();
// Start-up problems that need not end the session (an unknown argument)
// are kept until start-up knows whether the session can go on, and whether
// standard error is the caller's screen. DoorStartupProblems then writes
// them, one line each; given a Final reason the session cannot go on for, it
// writes one line only: the first problem, which most likely caused it, and
// the reason.
void DoorNoteProblem(const std::string& problem);
void DoorStartupProblems(std::string_view final);
// A remote session on a socket or a serial line writes a line to standard
// error, the BBS's log, when it starts (drop file, connection, user,
// minutes) and when it ends (why). Not with the caller on the standard
// streams: standard error may be the caller's screen there.
void DoorLogStart();
void DoorLogEnd();
