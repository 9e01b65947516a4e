#include "door.h"

#include "comm/comm.h"
#include "term/term.h"

#include <algorithm>
#include <string>

namespace {

void WriteBothSides(const TText& s) {
    TText copy = s;
    TranslateColorCodes(copy);
    if (!DoorSession.LocalMode) DoorSendRemote(copy);
    AnsiWriteLocal(copy);
}

// How many bytes of a screen file go by between two carrier tests.
constexpr std::int32_t CarrierTestBytes = 1024;

// The rest of a screen file once the caller is gone. The bytes are the same
// as one DoorWrite per byte would give (a backtick alone translates to
// nothing), but they go in whole texts, so a long file costs little more
// than reading it; the watchdog runs once per text.
void RunThroughFile(TTextFile& file) {
    std::uint8_t bytes[TText::MaxLength];
    for (;;) {
        const std::size_t read = file.ReadText(bytes, sizeof bytes);
        if (read == 0) return;
        const std::size_t kept = static_cast<std::size_t>(
            std::remove(bytes, bytes + read, static_cast<std::uint8_t>('`')) - bytes);
        const TText block(std::string_view(reinterpret_cast<const char*>(bytes), kept));
        DoorSendRemote(block);
        AnsiWriteLocal(block);
        CheckTimeLimits();
    }
}

} // namespace

void DoorWrite(const TText& s) {
    WriteBothSides(s);
    CheckTimeLimits();
}

void DoorEcho(std::uint8_t ch) {
    TText copy(std::string(1, static_cast<char>(ch)));
    TranslateColorCodes(copy);
    if (!DoorSession.LocalMode) DoorSendRemote(copy);
    for (std::size_t i = 0; i < copy.size(); ++i) {
        if (copy.Byte(i) == 13)
            AnsiWriteLocal("\r");
        else
            ConsoleWriteGlyph(copy.Byte(i));
    }
    CheckTimeLimits();
}

void DoorWriteLn(const TText& s) {
    DoorWrite(s + DoorLineEnd);
}

void DoorWriteLnNoCheck(const TText& s) {
    WriteBothSides(s + DoorLineEnd);
}

void DoorClrScr() {
    // Terminals of the xterm family leave the cursor where it was on a
    // clear; the console's clear homes it, and so must the caller's.
    if (!DoorSession.LocalMode) DoorSendRemote("\x1b[2J\x1b[H");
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
    std::int32_t sinceCarrierTest = 0;
    do {
        DoorWrite(TText(std::string(1, static_cast<char>(file.ReadByte()))));
        if (!DoorSession.LocalMode && ++sinceCarrierTest == CarrierTestBytes) {
            sinceCarrierTest = 0;
            if (!CommCarrier()) {
                RunThroughFile(file);
                break;
            }
        }
    } while (!file.Eof());
    AnsiReset();
    file.Close();
}
