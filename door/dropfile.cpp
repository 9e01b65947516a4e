#include "door.h"

#include <cstdint>
#include <limits>
#include <string>

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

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

// A count of seconds as some BBSes write it, a fraction of zeros and all
// ("   21540.00"): the whole seconds, by the number rule.
std::int32_t SecondsValue(const TText& line) {
    std::string_view v = line.view();
    const std::size_t dot = v.find('.');
    if (dot != std::string_view::npos) {
        std::string_view fraction = v.substr(dot + 1);
        while (!fraction.empty() && (fraction.back() == ' ' || fraction.back() == '\t'))
            fraction.remove_suffix(1);
        if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return 0;
        v = v.substr(0, dot);
    }
    return NumberValue(v);
}

// The port of a line that holds "COMn", "COMn:" or the number alone.
std::int32_t PortValue(const TText& line) {
    std::string_view v = line.view();
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (v.size() >= 3 && (v[0] | 0x20) == 'c' && (v[1] | 0x20) == 'o' && (v[2] | 0x20) == 'm')
        v.remove_prefix(3);
    if (!v.empty() && v.back() == ':') v.remove_suffix(1);
    return NumberValue(v);
}

// A port the file names for a caller becomes a serial connection, as
// DOOR.SYS line 1 does; none (a local session) leaves the type as it was.
void SetPort(std::int32_t port) {
    DoorSession.CommHandle = port;
    if (port != 0) DoorSession.CommType = 1;
}

// The file kinds beyond the three the start-up switch knows, by the name
// of the file, in any case.
std::uint8_t MoreDropFileTypes(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name =
        UpperAscii(slash == std::string_view::npos ? path : path.substr(slash + 1));
    const struct {
        const char* Name;
        std::uint8_t Type;
    } kinds[] = {{"CHAIN.TXT", DropFileChainTxt},
                 {"CALLINFO.BBS", DropFileCallInfo},
                 {"SFDOORS.DAT", DropFileSfDoors},
                 {"TRIBBS.SYS", DropFileTriBbs}};
    for (const auto& k : kinds)
        if (name.find(k.Name) != std::string::npos) return k.Type;
    return 0;
}

} // namespace

void ReadDoorSys(TTextFile& file) {
    TDoorSession& s = DoorSession;
    s.CommHandle = DoorSysPort(Line(file));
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
    s.GraphicsMode = graphics == "GR" ? 1 : graphics == "RIP" ? 3 : 0;
    s.ScreenRows = NumberValue(Line(file).view());
    file.Close();
}

namespace {

// Line 10 is a number, but Maximus writes its words: ANSI for an ANSI caller
// (which the number rule would read as plain text), ASCII for a plain one.
std::uint8_t Door32Emulation(const TText& line) {
    if (UpperAscii(line.view()) == "ANSI") return 1;
    return static_cast<std::uint8_t>(NumberValue(line.view()));
}

} // namespace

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
    s.GraphicsMode = Door32Emulation(Line(file));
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

void ReadChainTxt(TTextFile& file) {
    TDoorSession& s = DoorSession;
    s.UserRecord = NumberValue(Line(file).view());
    s.UserAlias = Line(file);
    s.UserName = Line(file);
    Skip(file, 6);
    s.ScreenRows = NumberValue(Line(file).view());
    s.SecurityLevel = NumberValue(Line(file).view());
    Skip(file, 2);
    s.GraphicsMode = NumberValue(Line(file).view()) != 0 ? 1 : 0;
    const bool remote = NumberValue(Line(file).view()) != 0;
    SetTimeLeft(SecondsValue(Line(file)) / 60);
    Skip(file, 3);
    s.BaudRate = NumberValue(Line(file).view());
    const std::int32_t port = NumberValue(Line(file).view());
    s.BbsName = Line(file);
    SetPort(remote ? port : 0);
    file.Close();
}

void ReadCallInfo(TTextFile& file) {
    TDoorSession& s = DoorSession;
    s.UserName = Line(file);
    s.UserAlias = s.UserName;
    // The speed as a code: 2400, 300, 1200, 9600, 19200, local, 38400;
    // other codes (7: any other speed) take the port's speed, line 31.
    constexpr std::int32_t speeds[] = {2400, 300, 1200, 9600, 19200, 0, 38400};
    const std::int32_t code = NumberValue(Line(file).view());
    s.UserLocation = Line(file);
    s.SecurityLevel = NumberValue(Line(file).view());
    SetTimeLeft(NumberValue(Line(file).view()));
    s.GraphicsMode = Line(file) == "COLOR" ? 1 : 0;
    Skip(file, 1);
    s.UserRecord = NumberValue(Line(file).view());
    Skip(file, 14);
    s.ScreenRows = NumberValue(Line(file).view());
    Skip(file, 4);
    const bool remote = Line(file) != "LOCAL";
    const std::int32_t port = PortValue(Line(file));
    Skip(file, 1);
    const std::int32_t portSpeed = NumberValue(Line(file).view());
    s.BaudRate = code >= 0 && code < 7 ? speeds[code] : portSpeed;
    Skip(file, 3);
    s.NodeNumber = Line(file);
    SetPort(remote ? port : 0);
    file.Close();
}

void ReadSfDoors(TTextFile& file) {
    TDoorSession& s = DoorSession;
    s.UserRecord = NumberValue(Line(file).view());
    s.UserName = Line(file);
    s.UserAlias = s.UserName;
    Skip(file, 2);
    s.BaudRate = NumberValue(Line(file).view());
    const std::int32_t port = NumberValue(Line(file).view());
    SetTimeLeft(NumberValue(Line(file).view()));
    Skip(file, 2);
    s.GraphicsMode = Line(file) == "TRUE" ? 1 : 0;
    s.SecurityLevel = NumberValue(Line(file).view());
    Skip(file, 12);
    s.NodeNumber = Line(file);
    Skip(file, 7);
    s.UserLocation = Line(file);
    // A speed of 0 is the file's sign of a local session.
    SetPort(s.BaudRate != 0 ? port : 0);
    file.Close();
}

void ReadTriBbs(TTextFile& file) {
    TDoorSession& s = DoorSession;
    s.UserRecord = NumberValue(Line(file).view());
    s.UserName = Line(file);
    Skip(file, 1);
    s.SecurityLevel = NumberValue(Line(file).view());
    Skip(file, 1);
    s.GraphicsMode = Line(file) == "Y" ? 1 : 0;
    SetTimeLeft(NumberValue(Line(file).view()));
    Skip(file, 1);
    s.UserLocation = Line(file);
    Skip(file, 1);
    s.NodeNumber = Line(file);
    const std::int32_t port = NumberValue(Line(file).view());
    s.BaudRate = NumberValue(Line(file).view());
    Skip(file, 3);
    s.BbsName = Line(file);
    Skip(file, 1);
    s.UserAlias = Line(file);
    // A speed of 0 is the file's sign of a local session.
    SetPort(s.BaudRate != 0 ? port : 0);
    file.Close();
}

bool ReadDropFile(const TPathText& path) {
    if (DoorSession.DropFileType == 0) DoorSession.DropFileType = MoreDropFileTypes(path.view());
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
    DoorSession.DropFilePath = path;
    switch (DoorSession.DropFileType) {
    case 1: ReadDoorSys(file); break;
    case 2: ReadDoor32Sys(file); break;
    case 3: ReadDorInfo(file); break;
    case DropFileChainTxt: ReadChainTxt(file); break;
    case DropFileCallInfo: ReadCallInfo(file); break;
    case DropFileSfDoors: ReadSfDoors(file); break;
    case DropFileTriBbs: ReadTriBbs(file); break;
    default: break;
    }
    return true;
}
