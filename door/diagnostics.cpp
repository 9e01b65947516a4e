/*
 * Turns problems and the session's start and end into lines on standard error, with the program's
 * name in front unless that name is empty. DoorDiagnosticsStart resets the shared state first.
 * Start-up then collects problems, which DoorStartupProblems writes and drops. DoorLogStart and
 * DoorLogEnd work as a pair through one flag, and every line passes through DoorErrorLine, so one
 * switch silences them all.
 */
#include "door.h"

#include "comm/comm.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Empty: the lines go without a name in front.
std::string ProgramName = "door";
std::vector<std::string> Problems;
bool Logged = false;
// Only the pointer is kept, so the text given to DoorNoteEnd must live until DoorLogEnd has read
// it, as a string literal does.
const char* EndReason = nullptr;
bool LinesOff = false;

const char* KindName(std::int32_t type) {
    switch (type) {
    case 1: return "serial line";
    case 2: return "telnet socket";
    case CommRawType: return "raw socket";
    default: return "connection";
    }
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "a signal";
    }
}

} // namespace

void DoorDiagnosticsStart(const char* programPath) {
    Logged = false;
    EndReason = nullptr;
    LinesOff = false;
    Problems.clear();
    // Synchronet puts the program's name in front of every line of a door's
    // standard error that it logs.
    if (std::getenv("SBBSNODE") != nullptr) {
        ProgramName.clear();
        return;
    }
    ProgramName = "door";
    if (programPath == nullptr || *programPath == 0) return;
    const std::string_view path = programPath;
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A path that ends in a slash leaves no name, and "door" stays.
    if (!name.empty()) ProgramName = name;
}

void DoorReportError(std::string_view proc, std::string_view message) {
    std::string line(proc);
    line += " :: ERROR :: ";
    line += message;
    // The console gets its line even after DoorErrorLinesOff, which silences only standard error.
    ConsoleWriteLine(line);
    DoorErrorLine(message);
}

void DoorErrorLine(std::string_view message) {
    if (LinesOff) return;
    ConsoleErrorLine(ProgramName.empty() ? std::string(message)
                                         : ProgramName + ": " + std::string(message));
}

void DoorErrorLinesOff() {
    LinesOff = true;
}

void DoorNoteProblem(const std::string& problem) {
    Problems.push_back(problem);
}

void DoorStartupProblems(std::string_view final) {
    if (!final.empty()) {
        DoorErrorLine(Problems.empty() ? std::string(final)
                                       : Problems.front() + "; " + std::string(final));
    } else {
        for (const std::string& problem : Problems) DoorErrorLine(problem);
    }
    Problems.clear();
}

void DoorLogStart() {
    const TDoorSession& s = DoorSession;
    // Returning before Logged is set also keeps DoorLogEnd quiet, so an end line never appears
    // without its start.
    if (s.LocalMode || !CommHasPort() || CommPortType == CommStdioType) return;
    Logged = true;
    std::string line = "session start: ";
    line +=
        s.DropFilePath.empty() ? std::string("no drop file") : "drop file " + s.DropFilePath.str();
    line += ", ";
    line += KindName(CommPortType);
    line += " on handle " + std::to_string(s.CommHandle);
    line += ", user " + s.UserName.str();
    line += ", " + std::to_string(s.TimeLeft) + " minutes";
    DoorErrorLine(line);
}

void DoorNoteEnd(const char* reason) {
    if (EndReason == nullptr) EndReason = reason;
}

void DoorLogEnd() {
    if (!Logged) return;
    // Cleared before the line is written, so a second call adds nothing.
    Logged = false;
    std::string reason;
    // The order decides when several causes hold: a noted reason beats a signal, and a signal
    // beats a lost carrier.
    if (EndReason != nullptr) {
        reason = EndReason;
    } else if (SignalStopRequested() != 0) {
        reason = std::string("stopped by ") + SignalName(SignalStopRequested());
    } else if (!CommCarrier()) {
        reason = "the caller hung up";
    } else {
        reason = "the game is over";
    }
    DoorErrorLine("session end: " + reason);
}
