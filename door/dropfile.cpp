/*
 * Fills the session variables from a drop file. ReadDropFile checks and opens the file, then
 * DropFileType picks one of three readers. Each takes its lines strictly in order, so one line too
 * many or too few shifts every field after it. Numbers pass through NumberValue, which gives 0 for
 * bad text, so a malformed line is not reported.
 */
#include "door.h"

#include <cstdint>
#include <limits>

std::int32_t NumberValue(std::string_view text) {
    // Blanks after the digits are padding, as some BBSes write their lines.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    // The sign stands before the $: "-$10" gives -16.
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    // Nothing is left in an empty text, a lone sign or a lone $.
    if (i == text.size()) return 0;
    // Accumulated as a magnitude with room for the most negative value.
    constexpr std::uint64_t limit = std::uint64_t{1} << 31;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // One foreign character voids the whole number: "12a" is 0, not 12, though "$12a" is 298.
        if (digit < 0) return 0;
        magnitude =
            magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so the magnitude is at most 2^31 before the next
        // multiplication and 64 bits cannot overflow, however long the text.
        if (magnitude > limit) return 0;
    }
    // Negated in 64 bits, because 2^31 itself does not fit the result type: "-2147483648" is
    // accepted here, while "2147483648" gives 0 below.
    if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    if (magnitude == limit) return 0;
    return static_cast<std::int32_t>(magnitude);
}

namespace {

TText Line(TTextFile& file) {
    TText line;
    file.ReadLine(line);
    return line;
}

void Skip(TTextFile& file, int lines) {
    for (int i = 0; i < lines; ++i) Line(file);
}

void SetTimeLeft(std::int32_t minutes) {
    DoorSession.TimeLeft = minutes;
    DoorSession.TimeLeftAtStart = minutes;
}

// "COMn:" gives n: "COM" and the colon go. The colon of a number of two or
// more digits (a descriptor above 9) is taken off the end; otherwise the
// second character goes, where a one-digit port has its colon. Blanks that
// pad the line go first.
std::int32_t DoorSysPort(const TText& line) {
    std::string_view port = line.view();
    while (!port.empty() && (port.back() == ' ' || port.back() == '\t')) port.remove_suffix(1);
    // The cut is held to the text's length, since substr throws beyond it; a line under three
    // characters leaves nothing and gives port 0.
    std::string rest(port.substr(port.size() < 3 ? port.size() : 3));
    // "COM12:" leaves "12:", which loses its last character and gives 12; "COM1:" leaves "1:",
    // which loses its second and gives 1.
    if (rest.size() > 2 && rest.back() == ':')
        rest.pop_back();
    else if (rest.size() >= 2)
        rest.erase(1, 1);
    return NumberValue(rest);
}

} // namespace

void ReadDoorSys(TTextFile& file) {
    TDoorSession& s = DoorSession;
    s.CommHandle = DoorSysPort(Line(file));
    // Port 0 leaves CommType as it was.
    if (s.CommHandle != 0) s.CommType = 1;
    s.BaudRate = NumberValue(Line(file).view());
    Skip(file, 1);
    s.NodeNumber = Line(file);
    Skip(file, 5);
    s.UserName = Line(file);
    s.UserAlias = s.UserName;
    s.UserLocation = Line(file);
    Skip(file, 3);
    s.SecurityLevel = NumberValue(Line(file).view());
    Skip(file, 3);
    SetTimeLeft(NumberValue(Line(file).view()));
    const TText graphics = Line(file);
    // The match is exact; any other text gives mode 0.
    s.GraphicsMode = graphics == "GR" ? 1 : graphics == "RIP" ? 3 : 0;
    file.Close();
}

void ReadDoor32Sys(TTextFile& file) {
    TDoorSession& s = DoorSession;
    s.CommType = static_cast<std::uint8_t>(NumberValue(Line(file).view()));
    s.CommHandle = NumberValue(Line(file).view());
    s.BaudRate = NumberValue(Line(file).view());
    s.BbsName = Line(file);
    s.UserRecord = NumberValue(Line(file).view());
    s.UserName = Line(file);
    s.UserAlias = Line(file);
    s.SecurityLevel = NumberValue(Line(file).view());
    SetTimeLeft(NumberValue(Line(file).view()));
    s.GraphicsMode = static_cast<std::uint8_t>(NumberValue(Line(file).view()));
    s.NodeNumber = Line(file);
    file.Close();
}

// Leaves CommType and NodeNumber as they were, since nothing here sets them.
void ReadDorInfo(TTextFile& file) {
    TDoorSession& s = DoorSession;
    Skip(file, 3);
    s.CommHandle = NumberValue(Line(file).view());
    s.BaudRate = NumberValue(Line(file).view());
    Skip(file, 1);
    s.UserName = Line(file);
    // The name is spread over two lines: "JOHN" and "DOE" become "JOHN DOE".
    s.UserName = s.UserName + " " + Line(file);
    s.UserAlias = s.UserName;
    s.UserLocation = Line(file);
    s.GraphicsMode = Line(file) == "0" ? 0 : 1;
    s.SecurityLevel = NumberValue(Line(file).view());
    SetTimeLeft(NumberValue(Line(file).view()));
    Skip(file, 1);
    file.Close();
}

bool ReadDropFile(const TPathText& path) {
    const TFileState state = FileState(path.str());
    if (state == TFileState::Missing) {
        ConsoleWriteLine("ReadDropFile :: ERROR :: DropFile not found!");
        DoorNoteProblem("drop file not found: " + path.str());
        return false;
    }
    TTextFile file;
    if (state == TFileState::Unreadable || !file.Open(path.str())) {
        ConsoleWriteLine("ReadDropFile :: ERROR :: DropFile cannot be read!");
        DoorNoteProblem("drop file cannot be read: " + path.str());
        return false;
    }
    // Recorded only once the file is open, so a failed call leaves the earlier path in place.
    DoorSession.DropFilePath = path;
    switch (DoorSession.DropFileType) {
    case 1: ReadDoorSys(file); break;
    case 2: ReadDoor32Sys(file); break;
    case 3: ReadDorInfo(file); break;
    default: break;
    }
    // True means the file was opened, not that its fields made sense; a type outside 1 to 3 reads
    // no line and also ends here.
    return true;
}
