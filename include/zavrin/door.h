// The Zavrin door kit: everything a door program calls. A BBS starts the
// door with a drop file and an open connection to its caller; the kit reads
// the drop file into DoorSession, takes the connection (telnet or raw
// socket, serial line, or the standard streams), shows every text both to
// the caller and on the sysop's console with a status bar, reads keys from
// either side and ends the session at the caller's time limit or after five
// idle minutes.
//
// door/ has two headers. This one, installed with the kit, is the outer
// face: what a door program calls, and nothing else. What only the kit's
// own files and its tests share is in door/door.h.
//
// Threads: every call here belongs to the program's main thread, the one
// that called InitDoorKit. The kit's own threads (the connection's reader
// and writer) never call into the door program.
//
// Ends: a call that "may end the program" does so through ExitProgram with
// exit code 0 (time limit, inactivity, a stop signal from the BBS) unless it
// says otherwise, and then never returns. A door ends the same way, with
// ExitProgram, never by returning from main: only then does the kit hand
// the connection back (the last bytes sent, its threads ended, the handle
// left open for the BBS).
#pragma once

#include "colors.h"
#include "format.h"
#include "program.h"
#include "text.h"
#include "textfile.h"

#include <cstdint>
#include <string_view>

// How a socket connection is driven: by the host (raw under Synchronet,
// telnet elsewhere), or as the switch /RAW or /TELNET says.
enum class TSocketKind : std::uint8_t { ByHost, Raw, Telnet };

// The caller's character set: asked of the caller's terminal at the start of
// a remote session (Ask until the answer), or as the switch /UTF8 or /CP437
// says.
enum class TCallerCharset : std::uint8_t { Ask, Cp437, Utf8 };

// The session variables. A door may set the first group before
// InitDoorDriver, which keeps them; InitDoorDriver sets the rest, from its
// defaults, the command line and the drop file, and a door reads them
// afterwards.
struct TDoorSession {
    // true: no caller, the console alone (switch /L, or no usable
    // connection). Never set back.
    bool LocalMode = false;
    // The status bar on the console's row 25: drawn by the first watchdog
    // run, in these colours (console colours 0-15 on 0-7).
    bool StatusBarPending = true;
    std::uint8_t StatusBarColor = 15;
    std::uint8_t StatusBarBackground = 4;
    // What DoorPause shows; colour codes allowed.
    TText PausePrompt = "`0A<PAUSE>";
    // The door's name, on the local login screen.
    TText ProgramName = "Another Tamblink Program";

    // The watchdog's own.
    std::int32_t LastShownSeconds = 0;
    // The caller (defaults "Sysop", "Sysop", "Somewheresville", 255). In a
    // local session without a drop file the sysop types the name.
    TText UserName;
    TText UserAlias;
    TText UserLocation;
    std::int32_t SecurityLevel = 0;
    // Minutes the caller may stay, counted from the session's start
    // (default 3000); the watchdog ends the session when they are used up.
    std::int32_t TimeLeft = 0;
    std::int32_t TimeLeftAtStart = 0;
    // The connection: its handle (an inherited descriptor; -1 the door's
    // standard input and output; 0 none) and its type (0 local, 1 serial,
    // 2 telnet). BaudRate as the drop file says, 0 if it does not.
    std::int32_t CommHandle = 0;
    std::uint8_t CommType = 0;
    std::int32_t BaudRate = 0;
    TShortText<3> NodeNumber; // "0" by default
    // The caller's terminal as the drop file says: 0 plain text, 1 ANSI
    // (the default), 3 RIP; other DOOR32.SYS codes as they are. The kit
    // sends colour codes as ANSI whatever it says.
    std::uint8_t GraphicsMode = 0;
    // The drop file that was read (empty: none) and its kind: 0 none,
    // 1 DOOR.SYS, 2 DOOR32.SYS, 3 DORINFO, and the DropFile... constants.
    TPathText DropFilePath;
    std::uint8_t DropFileType = 0;
    TText BbsName;               // DOOR32.SYS only; "Unknown" otherwise
    std::int32_t UserRecord = 0; // DOOR32.SYS only
    // The session clock's readings (seconds, ms since the midnight of the
    // session's first day) at the start and at the last key.
    std::int32_t StartSeconds = 0;
    std::int32_t LastActivity = 0;
    TSocketKind SocketKind = TSocketKind::ByHost;
    TCallerCharset Charset = TCallerCharset::Ask;

    // Added in version 1.x, after the fields above.
    // The caller's screen rows as the drop file says (DOOR.SYS line 21,
    // CHAIN.TXT line 10, CALLINFO.BBS line 23); 0 when it does not say.
    std::int32_t ScreenRows = 0;
    // What DoorWritePaged asks after each screen; colour codes allowed. Y
    // (or Enter, or a blank) goes on, N stops, = shows the rest without
    // asking.
    TText MorePrompt = "`0EMore `0F(Y/n/=)`07? ";
};
extern TDoorSession DoorSession;
// DropFileType for the drop files beyond the first three.
inline constexpr std::uint8_t DropFileChainTxt = 4;
inline constexpr std::uint8_t DropFileCallInfo = 5;
inline constexpr std::uint8_t DropFileSfDoors = 6;
inline constexpr std::uint8_t DropFileTriBbs = 7;

// Start-up.
//
// InitDoorKit: the first call of a door, once. Stop signals (SIGTERM,
// SIGHUP, SIGINT) become a request that the kit's waits and writes act on,
// SIGPIPE is ignored, the console takes the terminal (raw keys; nothing is
// drawn before the door writes), and the kit's modules start in their
// order, the door's exit procedure among them. A door that answers --help
// or --version does so before it, so that no terminal is touched.
void InitDoorKit();
// The session's start, once, after InitDoorKit: the switches (/L, /D<path>,
// /T, /P<n>, /N<n>, /RAW, /TELNET, /UTF8, /CP437), the drop file, the
// connection (marked the BBS's: the kit never closes it), the local login
// screen when there is neither caller nor drop file, the session clock and
// the first watchdog run. argv[0] is the program's path; it names the
// program in the lines on standard error.
//
// False: no argument was given, on a terminal. The hint is on the console,
// LocalMode is true, nothing was opened; the door should end with
// ExitProgram(0).
// May end the program with DoorExitCannotStart: the drop file is missing or
// cannot be read (with a terminal too), the handle is no connection (not
// open, a regular file, a listening socket, /dev/null) or cannot be served
// (a serial port that does not open, threads that do not start), the drop
// file's path is longer than the system takes, the session would be local
// with no terminal to play on, or no argument was given and there is no
// terminal to show the hint on.
bool InitDoorDriver(int argc, const char* const* argv);
// The exit code of a session that cannot start; the reason is on standard
// error.
inline constexpr int DoorExitCannotStart = 1;

// Output. Every write goes to the caller (unless LocalMode) and the very
// same bytes to the console, after the colour codes are translated; texts
// are cut at 255 bytes. Each call but DoorClrScr runs the watchdog and so
// may end the program.
//
// Every line ends with LF then CR.
inline constexpr std::string_view DoorLineEnd = "\n\r";
void DoorWrite(const TText& s);
// DoorWrite of s and DoorLineEnd (a 254-byte text keeps only the LF).
void DoorWriteLn(const TText& s);
// Clears both screens and homes the cursor; the status bar stays.
void DoorClrScr();
// 1-based, row first, as ESC [row;colH.
void DoorCursorTo(std::int32_t row, std::int32_t col);
// PausePrompt, one key from either side, a line end. Returns at once once
// the caller has hung up.
void DoorPause();
// An ANSI screen file, as its bytes (byte 26 ends it; colour codes are not
// translated in it, a backtick is dropped). A missing file shows
// "*** FILE name NOT FOUND ***"; one that cannot be read is named on the
// console only.
void DoorDisplayFile(const TText& fileName);

// Input. The waits sleep until a key, a hang-up, a stop signal or the
// watchdog's next act, and run the watchdog: they may end the program.
//
// One key from the caller or the console's keyboard; 0 once the caller has
// hung up (keys it sent before still come first). Moves LastActivity.
void DoorReadKey(std::uint8_t& ch);
// A line up to CR: every key is echoed, the first 255 other than CR and LF
// are kept, nothing is edited (a backspace is the byte 8). A caller who hangs
// up ends the line with a byte 0, so that the line is never empty then.
void DoorReadLn(TText& s);

// Edited input, keys from a set and hot-key screens. They wait
// like DoorReadKey and run the watchdog, so they may end the program; a
// caller who hangs up ends each of them at once. What a caller's terminal
// sends for a special key (an escape sequence such as ESC [ A) and the
// console's extended keys (0, then a scan code) are never taken for the
// letters they hold.
//
// What DoorInputLine accepts: at most MaxLength bytes (255 at most), only
// bytes of Allowed when it is not empty (compared exactly), and echoed as
// Mask when Mask is not 0 (a password).
struct TInputRules {
    std::size_t MaxLength = TText::MaxLength;
    std::string_view Allowed = {};
    char Mask = 0;
};
// A line typed with editing: Backspace (8) and Delete (127, the caller's
// ESC [ 3 ~, the console's Del key) erase the last byte on both sides;
// control bytes, ESC and keys the rules refuse are ignored; every byte kept
// is echoed as itself (or as Mask), a backtick included, and never as a
// colour code. Enter (CR) ends the line, and the cursor goes to the next
// line on both sides. True on Enter; false when the caller hung up, with
// Line holding what was typed until then.
bool DoorInputLine(TText& line, const TInputRules& rules = {});
// One key out of Keys, letters in either case: returns it as Keys has it.
// Other keys are ignored. Enter gives EnterDefault when it is not 0 (then
// Enter need not be in Keys); 0 when the caller hung up. Nothing is echoed.
std::uint8_t DoorReadChoice(std::string_view keys, std::uint8_t enterDefault = 0);
// DoorDisplayFile with hot keys: a key of Keys typed before or while the
// file is sent ends the screen early (after the escape sequence being sent,
// if any) and is returned as DoorReadChoice returns it; other keys are
// dropped. 0 when the screen was shown to its end (or is missing), or when
// the caller hung up: a door then waits with DoorReadChoice.
std::uint8_t DoorDisplayFileHotKeys(const TText& fileName, std::string_view keys);
// The screen file for the caller's terminal: BaseName.ANS for ANSI (a
// GraphicsMode other than 0), BaseName.ASC for plain text (GraphicsMode 0),
// each also as .ans and .asc; the other kind when the caller's is missing.
// BaseName.ANS (or .ASC) when neither exists, so that DoorDisplayFile names
// the one that was looked for.
TText DoorScreenFile(const TText& baseName);
// DoorDisplayFile(DoorScreenFile(baseName)).
void DoorDisplayScreen(const TText& baseName);
// Text longer than a screen, a screen at a time: lines end at LF, CR LF or
// CR, any length (a line longer than a text is written in parts, colour
// codes kept whole) and each is written with DoorWriteLn. After each
// screen, a row less than ScreenRows (24 when the drop file does not say)
// counting the rows a long line wraps to at 80 columns, it asks
// MorePrompt and clears it again. True when all of the text was shown;
// false when the caller answered N or hung up.
bool DoorWritePaged(std::string_view text);

// Formatted output: DoorFormat (format.h) and then the same
// as DoorWrite and DoorWriteLn, with colour codes; the text may be longer
// than 255 bytes: it is written in parts, colour codes kept whole.
// DoorWriteFormat("`0E{:<20}`0F{:>6}", name, score);
void DoorWriteLong(std::string_view text);
template <typename... TArgs> void DoorWriteFormat(std::string_view fmt, const TArgs&... args) {
    DoorWriteLong(DoorFormat(fmt, args...));
}
template <typename... TArgs> void DoorWriteLnFormat(std::string_view fmt, const TArgs&... args) {
    DoorWriteLong(DoorFormat(fmt, args...) + std::string(DoorLineEnd));
}

// The watchdog: a stop signal ends the program here, and so do the time
// limit (TimeLeft minutes from the start) and the idle limit (five changes
// of the clock's minute since the last key), after one closing line to both
// sides; it also keeps the status bar's clock. Writes and key waits run
// it; a door that works long between them calls DoorBusyCheck.
void CheckTimeLimits();
// Whole seconds since the session started.
std::int32_t ElapsedSeconds();
// Runs the watchdog and says whether a caller is still there to work for
// (always true in a local session).
bool DoorBusyCheck();

// Colour codes: see colors.h.

// Diagnostics for the sysop and the BBS's log.
//
// "program: message" on standard error, program being the name the door was
// started by (under Synchronet, which names the program in its log itself,
// the message alone); every byte of it that is not printable ASCII is
// written as \xNN. While the console holds the terminal the line waits
// until the terminal is given back, so that it stands below the last
// screen. Nothing is written once the caller is on the standard streams,
// where standard error may be the caller's screen.
void DoorErrorLine(std::string_view message);
// "Proc :: ERROR :: message" on the console, and DoorErrorLine(message).
void DoorReportError(std::string_view proc, std::string_view message);
// Why the session is about to end, for the line a socket or serial session
// writes to standard error at its end; the first reason given counts.
// Reason must live to the end of the program (a literal).
void DoorNoteEnd(const char* reason);

// Program end and the millisecond counter: see program.h.
