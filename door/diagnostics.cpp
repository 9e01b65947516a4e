#include "door.h"

#include <string>

namespace {

std::string ProgramName = "door";

} // namespace

void DoorSetProgramName(const char* programPath) {
    if (programPath == nullptr || *programPath == 0) return;
    const std::string_view path = programPath;
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!name.empty()) ProgramName = name;
}

void DoorReportError(std::string_view proc, std::string_view message) {
    std::string line(proc);
    line += " :: ERROR :: ";
    line += message;
    ConsoleWriteLine(line);
    ConsoleErrorLine(ProgramName + ": " + std::string(message));
}
