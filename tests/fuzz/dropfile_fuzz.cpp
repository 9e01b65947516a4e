// ReadDropFile over the input as every kind of drop file (and as a file of
// no known type): it returns, closes the file, keeps the texts within their
// rooms, and for DOOR.SYS, DOOR32.SYS and DORINFO each session variable holds
// what its line says, read with a plain splitter and cut to the variable's
// room.
#include "door/door.h"
#include "fuzz.h"
#include <cctype>

namespace {

TFuzzFile File;

// Line n (from 1) as the readers see it: cut to 255, empty past the end.
struct TLines {
    std::vector<TRefLine> All;
    std::string operator()(std::size_t n) const {
        return n <= All.size() ? All[n - 1].Text.substr(0, TText::MaxLength) : std::string();
    }
};

// "COMn:": trailing blanks off, the first three characters off, then a
// colon at the end of a longer number, else the second character.
std::int32_t DoorSysPort(std::string line) {
    line.erase(line.find_last_not_of(" \t") + 1);
    line.erase(0, 3);
    if (line.size() > 2 && line.back() == ':')
        line.pop_back();
    else if (line.size() >= 2)
        line.erase(1, 1);
    return NumberValue(line);
}

void CheckDoorSys(const TLines& line) {
    const TDoorSession& s = DoorSession;
    FUZZ_CHECK(s.CommHandle == DoorSysPort(line(1)));
    FUZZ_CHECK(s.CommType == (s.CommHandle != 0 ? 1 : 0));
    FUZZ_CHECK(s.BaudRate == NumberValue(line(2)));
    FUZZ_CHECK(s.NodeNumber.str() == line(4).substr(0, 3));
    FUZZ_CHECK(s.UserName.str() == line(10));
    FUZZ_CHECK(s.UserAlias == s.UserName);
    FUZZ_CHECK(s.UserLocation.str() == line(11));
    FUZZ_CHECK(s.SecurityLevel == NumberValue(line(15)));
    FUZZ_CHECK(s.TimeLeft == NumberValue(line(19)));
    FUZZ_CHECK(s.TimeLeftAtStart == s.TimeLeft);
    FUZZ_CHECK(s.GraphicsMode == (line(20) == "GR" ? 1 : line(20) == "RIP" ? 3 : 0));
}

void CheckDoor32Sys(const TLines& line) {
    const TDoorSession& s = DoorSession;
    FUZZ_CHECK(s.CommType == static_cast<std::uint8_t>(NumberValue(line(1))));
    FUZZ_CHECK(s.CommHandle == NumberValue(line(2)));
    FUZZ_CHECK(s.BaudRate == NumberValue(line(3)));
    FUZZ_CHECK(s.BbsName.str() == line(4));
    FUZZ_CHECK(s.UserRecord == NumberValue(line(5)));
    FUZZ_CHECK(s.UserName.str() == line(6));
    FUZZ_CHECK(s.UserAlias.str() == line(7));
    FUZZ_CHECK(s.SecurityLevel == NumberValue(line(8)));
    FUZZ_CHECK(s.TimeLeft == NumberValue(line(9)));
    FUZZ_CHECK(s.TimeLeftAtStart == s.TimeLeft);
    // Maximus writes the word ANSI, in any case.
    std::string emulation = line(10);
    for (char& c : emulation) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FUZZ_CHECK(s.GraphicsMode ==
               (emulation == "ANSI" ? 1 : static_cast<std::uint8_t>(NumberValue(line(10)))));
    FUZZ_CHECK(s.NodeNumber.str() == line(11).substr(0, 3));
}

void CheckDorInfo(const TLines& line) {
    const TDoorSession& s = DoorSession;
    FUZZ_CHECK(s.CommType == 0);
    FUZZ_CHECK(s.CommHandle == NumberValue(line(4)));
    FUZZ_CHECK(s.BaudRate == NumberValue(line(5)));
    FUZZ_CHECK(s.UserName.str() == (line(7) + " " + line(8)).substr(0, TText::MaxLength));
    FUZZ_CHECK(s.UserAlias == s.UserName);
    FUZZ_CHECK(s.UserLocation.str() == line(9));
    FUZZ_CHECK(s.GraphicsMode == (line(10) == "0" ? 0 : 1));
    FUZZ_CHECK(s.SecurityLevel == NumberValue(line(11)));
    FUZZ_CHECK(s.TimeLeft == NumberValue(line(12)));
    FUZZ_CHECK(s.TimeLeftAtStart == s.TimeLeft);
}

// Type 0 reads nothing: only the path is taken.
void CheckUntouched() {
    const TDoorSession& s = DoorSession;
    const TDoorSession fresh;
    FUZZ_CHECK(s.CommType == fresh.CommType && s.CommHandle == fresh.CommHandle);
    FUZZ_CHECK(s.BaudRate == fresh.BaudRate && s.NodeNumber == fresh.NodeNumber);
    FUZZ_CHECK(s.UserName == fresh.UserName && s.UserAlias == fresh.UserAlias);
    FUZZ_CHECK(s.UserLocation == fresh.UserLocation && s.BbsName == fresh.BbsName);
    FUZZ_CHECK(s.SecurityLevel == fresh.SecurityLevel && s.TimeLeft == fresh.TimeLeft);
    FUZZ_CHECK(s.GraphicsMode == fresh.GraphicsMode && s.UserRecord == fresh.UserRecord);
}

void CheckRooms() {
    const TDoorSession& s = DoorSession;
    FUZZ_CHECK(s.NodeNumber.size() <= 3);
    for (const TText* t : {&s.UserName, &s.UserAlias, &s.UserLocation, &s.BbsName})
        FUZZ_CHECK(t->size() <= TText::MaxLength);
    FUZZ_CHECK(s.DropFilePath.size() <= TPathText::MaxLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = FuzzBytes(data, size);
    File.Fill(input);
    const TLines lines{ReferenceLines(input)};

    for (std::uint8_t type = 0; type <= DropFileTriBbs; ++type) {
        DoorSession = TDoorSession{};
        DoorSession.DropFileType = type;
        const int freeFd = LowestFreeFd();
        FUZZ_CHECK(ReadDropFile(File.Path()));
        FUZZ_CHECK(LowestFreeFd() == freeFd);
        FUZZ_CHECK(DoorSession.DropFilePath.str() == File.Path());
        CheckRooms();
        switch (type) {
        case 1: CheckDoorSys(lines); break;
        case 2: CheckDoor32Sys(lines); break;
        case 3: CheckDorInfo(lines); break;
        case 0: CheckUntouched(); break;
        default: break; // the other kinds: read, closed and within their rooms
        }
    }
    return 0;
}
