// The door session: start-up from the command line and the drop file, the
// session variables, output to the caller and the console, input from
// either side, and the session clock with its watchdog and status bar.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string_view>

struct TDoorSession {
    // Settings with a value from program start; InitDoorDriver keeps them.
    bool LocalMode = false;
    bool StatusBarPending = true;
    std::uint8_t StatusBarColor = 15;
    std::uint8_t StatusBarBackground = 4;
    TText PausePrompt = "`0A<PAUSE>";
    TText ProgramName = "Another Tamblink Program";

    // Set by InitDoorDriver and the drop-file readers.
    std::int32_t LastShownSeconds = 0;
    TText UserName;
    TText UserAlias;
    TText UserLocation;
    std::int32_t SecurityLevel = 0;
    std::int32_t TimeLeft = 0;
    std::int32_t TimeLeftAtStart = 0;
    std::int32_t CommHandle = 0;
    std::uint8_t CommType = 0;
    std::int32_t BaudRate = 0;
    TShortText<3> NodeNumber;
    std::uint8_t GraphicsMode = 0;
    TText DropFilePath;
    std::uint8_t DropFileType = 0;
    TText BbsName;
    std::int32_t UserRecord = 0;
    std::int32_t StartSeconds = 0;
    std::int32_t LastActivity = 0;
};
extern TDoorSession DoorSession;

// Module initialiser: registers DoorExitProc.
void DoorInit();

// Start-up. argv[0] is the program's path. False: no argument was given.
bool InitDoorDriver(int argc, const char* const* argv);
void LocalLogin();
void SetKeyboardBinaryMode();

// Drop files.
bool ReadDropFile(const TText& path);
void ReadDoorSys(TTextFile& file);
void ReadDoor32Sys(TTextFile& file);
void ReadDorInfo(TTextFile& file);
// Leading blanks, an optional sign, then decimal digits or $ and hex digits
// to the end of the text or to blanks (spaces, tabs) that end it; anything
// else, or a value outside 32 bits, is 0.
std::int32_t NumberValue(std::string_view text);

// Output.
inline constexpr std::string_view DoorLineEnd = "\n\r";
void DoorWrite(const TText& s);
void DoorWriteLn(const TText& s);
void DoorWriteLnNoCheck(const TText& s);
void DoorClrScr();
void DoorCursorTo(std::int32_t row, std::int32_t col);
void DoorPause();
void DoorDisplayFile(const TText& fileName);

// Input and the session clock.
void DoorReadKey(std::uint8_t& ch);
void DoorReadLn(TText& s);
void CheckTimeLimits();
std::int32_t ElapsedSeconds();
void DoorExitProc();
// The session clock in ms since the midnight of the session's first day:
// the time of day at the start, carried on by a counter that never steps,
// so a session counts on across midnight and through changes of the
// system's time.
std::int64_t SessionClock();
// Starts the session clock (the time of day it starts from and the two
// readings).
void StartSessionClock();
