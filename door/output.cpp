#include "door.h"

#include "comm/comm.h"
#include "term/term.h"

#include <string>

namespace {

void WriteBothSides(const TText& s) {
    TText copy = s;
    TranslateColorCodes(copy);
    if (!DoorSession.LocalMode) CommSendString(copy);
    AnsiWriteLocal(copy);
}

} // namespace

void DoorWrite(const TText& s) {
    WriteBothSides(s);
    CheckTimeLimits();
}

void DoorWriteLn(const TText& s) {
    DoorWrite(s + DoorLineEnd);
}

void DoorWriteLnNoCheck(const TText& s) {
    WriteBothSides(s + DoorLineEnd);
}

void DoorClrScr() {
    if (!DoorSession.LocalMode) CommSendString("\x1b[2J");
    ConsoleClear();
}

void DoorCursorTo(std::int32_t row, std::int32_t col) {
    DoorWrite("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
}

void DoorPause() {
    DoorWrite(DoorSession.PausePrompt);
    std::uint8_t key = 0;
    DoorReadKey(key);
    DoorWriteLn("");
}

void DoorDisplayFile(const TText& fileName) {
    const TFileState state = FileState(fileName.str());
    if (state == TFileState::Missing) {
        DoorWriteLn(TText("`0A*** FILE ") + fileName + " NOT FOUND ***");
        return;
    }
    TTextFile file;
    if (state == TFileState::Unreadable || !file.Open(fileName.str())) {
        ConsoleWriteLine(
            (TText("DoorDisplayFile :: ERROR :: ") + fileName + " cannot be read!").view());
        return;
    }
    do {
        DoorWrite(TText(std::string(1, static_cast<char>(file.ReadByte()))));
    } while (!file.Eof());
    AnsiReset();
    file.Close();
}
