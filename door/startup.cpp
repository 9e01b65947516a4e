// Start-up: the switches, the choice of a local or a remote session, the
// port's attachment, the local login; and the exit procedure that ends it.
#include "door.h"

#include "comm/comm.h"
#include "term/term.h"

#include <cstdlib>
#include <string>

TDoorSession DoorSession;

namespace {

// Where the handle last came from, for the advice when it names streams
// that carry no caller.
enum class THandleFrom : std::uint8_t { None, Switch, DropFile };
THandleFrom HandleFrom = THandleFrom::None;
// What the drop file said of the connection, to tell whether it is the drop
// file that makes the session local.
std::uint8_t DropFileCommType = 0;
std::int32_t DropFileCommHandle = 0;

bool Contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

std::uint8_t DropFileTypeOf(std::string_view path) {
    const std::string u = UpperAscii(path);
    if (Contains(u, "DOOR.SYS")) return 1;
    if (Contains(u, "DOOR32.SYS")) return 2;
    if (Contains(u, "DORINFO")) return 3;
    return 0;
}

void SetDefaults() {
    TDoorSession& s = DoorSession;
    s.CommType = 0;
    s.BbsName = "Unknown";
    s.UserAlias = "Sysop";
    s.UserName = "Sysop";
    s.UserLocation = "Somewheresville";
    s.SecurityLevel = 255;
    s.TimeLeft = 3000;
    s.TimeLeftAtStart = 3000;
    s.CommHandle = 0;
    s.BaudRate = 0;
    s.NodeNumber = "0";
    s.GraphicsMode = 1;
    s.DropFilePath.clear();
    s.DropFileType = 0;
    s.SocketKind = TSocketKind::ByHost;
    s.Charset = TCallerCharset::Ask;
}

void DropFileSwitch(std::string_view value) {
    DoorSession.DropFileType = DropFileTypeOf(value);
    if (value.size() > TPathText::MaxLength) {
        DoorReportError("ReadDropFile", "DropFile path too long!");
        ExitProgram(DoorExitCannotStart);
    }
    // A drop file that is not there or cannot be read is a BBS set up
    // wrongly (a mistyped folder, a placeholder it did not fill in); going
    // on would give every caller the sysop's local session, on their own
    // screen where the host runs the door on a pseudo-terminal.
    if (!ReadDropFile(TPathText(value))) {
        DoorStartupProblems({});
        ExitProgram(DoorExitCannotStart);
    }
    if (DoorSession.DropFileType != 0) HandleFrom = THandleFrom::DropFile;
    DropFileCommType = DoorSession.CommType;
    DropFileCommHandle = DoorSession.CommHandle;
}

// One argument, every switch test in order. An argument that starts with /D
// names a drop file and nothing else: Linux paths are full of slashes, and
// /home/pi/door32.sys must not act as /P.
void HandleArgument(std::string_view arg) {
    const std::string a = UpperAscii(arg);
    const std::string_view value = arg.size() > 2 ? arg.substr(2) : std::string_view{};
    // Whole arguments of their own: /TELNET holds /T and must not act as it,
    // /CP437 holds /P.
    if (a == "/RAW" || a == "/TELNET") {
        DoorSession.SocketKind = a == "/RAW" ? TSocketKind::Raw : TSocketKind::Telnet;
        return;
    }
    if (a == "/UTF8" || a == "/CP437") {
        DoorSession.Charset = a == "/UTF8" ? TCallerCharset::Utf8 : TCallerCharset::Cp437;
        return;
    }
    if (a.rfind("/D", 0) == 0) {
        DropFileSwitch(value);
        return;
    }
    bool known = a == "/L";
    if (a == "/L") DoorSession.LocalMode = true;
    for (const char* sw : {"/D", "/T", "/N", "/P"}) known = known || Contains(a, sw);
    if (Contains(a, "/D")) DropFileSwitch(value);
    if (Contains(a, "/T")) DoorSession.CommType = 2;
    if (Contains(a, "/N")) DoorSession.NodeNumber = value;
    if (Contains(a, "/P")) {
        DoorSession.CommHandle = NumberValue(value);
        HandleFrom = THandleFrom::Switch;
    }
    if (!known) DoorNoteProblem("unknown argument ignored: " + std::string(arg));
}

// Why a session that cannot be played is local, when the drop file made it
// so (WWIV writes 0 on DOOR32.SYS line 1 for every door), and what gives it
// a caller; else only that it cannot be played.
std::string CannotPlayReason(bool localSwitch) {
    const std::string cannot = "no local session can be played: standard output is not a "
                               "terminal and standard input gives no keys";
    const TDoorSession& s = DoorSession;
    const bool asTheFileSays = !s.DropFilePath.empty() && s.CommType == DropFileCommType &&
                               s.CommHandle == DropFileCommHandle;
    if (localSwitch || !asTheFileSays) return cannot;
    std::string says;
    switch (s.DropFileType) {
    case 1: says = "DOOR.SYS line 1 names no port"; break;
    case 2:
        says = s.CommType != 1 && s.CommType != 2
                   ? "DOOR32.SYS line 1 is " + std::to_string(s.CommType)
                   : std::string("DOOR32.SYS line 2 is 0");
        break;
    case 3:
        says = s.CommType == 0 ? std::string("DORINFO names no connection kind")
                               : std::string("DORINFO line 4 is 0");
        break;
    default: return cannot;
    }
    return says + ", so the drop file says the session is local, but " + cannot +
           "; for a caller add /T /P<n> (n the caller's socket) or /P-1 (the caller on "
           "standard input and output)";
}

// Standard streams that carry no caller: what named them, and what to
// change there.
std::string StreamsAdvice() {
    if (HandleFrom == THandleFrom::Switch)
        return "; /P-1 names them: give the caller's socket with /T /P<n>";
    if (HandleFrom == THandleFrom::DropFile) {
        switch (DoorSession.DropFileType) {
        case 1:
            return "; DOOR.SYS line 1 names them (COM1: or COM2:): use DOOR32.SYS, or give the "
                   "caller's socket with /T /P<n>";
        case 2:
            return "; DOOR32.SYS line 2 is -1, which names them: write the caller's socket "
                   "there, or give it with /T /P<n>";
        case 3:
            return "; DORINFO line 4 is -1, which names them: write the caller's socket "
                   "there, or give it with /T /P<n>";
        default: break;
        }
    }
    return {};
}

void WriteNoArgumentHint(const char* programPath) {
    ConsoleWriteLine("InitDoorDriver :: ERROR :: You didn't tell me what to do!");
    ConsoleWriteLine("Exiting.");
    ConsoleWriteLine(" If you're trying to load this program locally, you should do a");
    ConsoleWriteLine();
    std::string last = " ";
    last += programPath != nullptr ? programPath : "";
    last += " /l";
    ConsoleWriteLine(last);
}

// Synchronet never hands a native door the caller's own socket but a
// loopback one of its own, and does the telnet work with the caller itself;
// it sets SBBSNODE for every native door it starts.
bool RawSocket() {
    switch (DoorSession.SocketKind) {
    case TSocketKind::Raw: return true;
    case TSocketKind::Telnet: return false;
    case TSocketKind::ByHost: break;
    }
    return std::getenv("SBBSNODE") != nullptr;
}

// A port that cannot serve the caller (no connection on the handle, worker
// threads that cannot start) would leave a session that hears nothing and
// reports success: the door ends at once instead, and the connection stays
// open for the BBS.
void RefuseUnopenedPort() {
    std::string reason = CommErrorText().str();
    // The standard streams give a reason only when they carry no caller.
    if (!reason.empty() && CommPortType == CommStdioType) reason += StreamsAdvice();
    if (reason.empty()) reason = "its worker threads could not be started";
    DoorStartupProblems({});
    DoorReportError("InitDoorDriver", "Cannot use the connection on handle " +
                                          std::to_string(DoorSession.CommHandle) + ": " + reason);
    ExitProgram(DoorExitCannotStart);
}

} // namespace

void DoorInit() {
    ExitProcRegister(DoorExitProc);
    CommSetWaitProc(DoorCommWait);
}

void DoorExitProc() {
    ConsoleShowCursor();
    if (!DoorSession.LocalMode && CommHasPort()) {
        // The BBS gets its caller back in plain colours, whatever the door
        // set last (bold red after the time limit). Only if it fits: a
        // caller who does not read must not hold the end.
        // A session stopped while its question was open still clears it.
        DoorAskCharsetFinish(false);
        const TText plain = "\x1b[0m";
        if (CommReadyToSend(static_cast<std::int32_t>(plain.size()))) DoorSendRemote(plain);
        // The bytes still queued are given a moment to leave before the port
        // ends; a caller who does not read them cannot hold the door.
        CommDrainOutput();
        DoorLogEnd();
        CommDone();
    }
}

void SetKeyboardBinaryMode() {
    ConsoleRawKeys();
}

bool InitDoorDriver(int argc, const char* const* argv) {
    DoorDiagnosticsStart(argc > 0 ? argv[0] : nullptr);
    SetKeyboardBinaryMode();
    ConsoleHideCursor();
    SetDefaults();

    HandleFrom = THandleFrom::None;
    DropFileCommType = 0;
    DropFileCommHandle = 0;

    if (argc < 2) {
        // With no terminal the hint would reach nobody: a BBS whose command
        // line lost its /D gets one line in its log and a failure.
        if (ConsoleCannotPlay()) {
            DoorErrorLine("no argument given: a BBS names the drop file with /D<path>; a local "
                          "game (/L) needs a terminal");
            ExitProgram(DoorExitCannotStart);
        }
        WriteNoArgumentHint(argc > 0 ? argv[0] : nullptr);
        DoorSession.LocalMode = true;
        return false;
    }
    for (int i = 1; i < argc; ++i) HandleArgument(argv[i] != nullptr ? argv[i] : "");
    const bool localSwitch = DoorSession.LocalMode;

    // A handle of -1 is the door's own standard input and output, whatever
    // the type: hosts that do the telnet work start doors that way. So is a
    // serial handle of 1 or 2: a line the BBS opened for the caller is never
    // the door's own standard output or error, and Synchronet writes its COM
    // number (COM1:) into DOOR.SYS also for doors on the standard streams.
    // Else only a serial or telnet type names a connection; any other type
    // with a handle would leave the session without a port.
    const std::uint8_t type = DoorSession.CommType;
    const std::int32_t handle = DoorSession.CommHandle;
    const bool standardStreams = handle == -1 || (type == 1 && (handle == 1 || handle == 2));
    if (!standardStreams && (handle == 0 || (type != 1 && type != 2))) DoorSession.LocalMode = true;

    // Without a terminal a local session has nobody to play with: under a
    // BBS that is a switch left out or a drop file that says local, and the
    // BBS must not wait out the idle limit for it.
    if (DoorSession.LocalMode && ConsoleCannotPlay()) {
        DoorStartupProblems(CannotPlayReason(localSwitch));
        ExitProgram(DoorExitCannotStart);
    }

    if (!DoorSession.LocalMode) {
        // The terminal is the caller's now: the console keeps its screen in
        // memory and touches neither stream.
        if (standardStreams) ConsoleDetach();
        CommCreate(standardStreams ? CommStdioType : type == 2 && RawSocket() ? CommRawType : type);
        CommSetDontClose(true);
        CommOpenQuick(DoorSession.CommHandle);
        if (!CommOpenOk()) RefuseUnopenedPort();
        if (standardStreams) DoorErrorLinesOff();
    }
    DoorStartupProblems({});
    if (!DoorSession.LocalMode) {
        DoorLogStart();
        DoorSendRemote("\x1b[0;37m");
        DoorAskCharsetSend();
    }
    if (DoorSession.LocalMode && DoorSession.DropFileType == 0) LocalLogin();

    StartSessionClock();
    // The terminal's answer travels while the status bar's first draws
    // pause; the caller's time starts once the question is over.
    CheckTimeLimits();
    if (!DoorSession.LocalMode) {
        DoorAskCharsetFinish();
        StartSessionClock();
    }
    DoorWrite("\x1b[0;37m");
    return true;
}

void LocalLogin() {
    ConsoleClear();
    ConsoleSetColor(14);
    ConsoleSetBackground(0);
    ConsoleWriteLine((TText("Welcome to ") + DoorSession.ProgramName + ".").view());
    ConsoleWriteLine();
    ConsoleSetColor(7);
    ConsoleWriteLine("Enter your name or leave blank for SYSOP");
    ConsoleWrite(":: ");
    ConsoleSetColor(15);
    ConsoleShowCursor();
    const TText name = ConsoleReadLine();
    ConsoleHideCursor();
    if (!name.empty()) DoorSession.UserName = name;
    DoorSession.UserAlias = DoorSession.UserName;
    ConsoleSetColor(7);
}
