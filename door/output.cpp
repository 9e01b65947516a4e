#include "door.h"

#include "comm/comm.h"
#include "term/term.h"

#include <algorithm>
#include <string>

namespace {

// How the console shows what the caller is sent: through the local ANSI
// interpreter, or, for an echo, as glyphs with only CR acting.
enum class TConsoleDraw : std::uint8_t { Interpreted, Glyphs };

// The echo of a caller's keys to the caller leaves out the bytes of an
// escape sequence, delimited as the console's key decoder delimits them:
// what a terminal sends for its cursor, Home, End and function keys would
// act on the caller's own screen (ESC [ K erases, ESC [ A moves up). A lone
// ESC is held in the same way: the Esc key is left out, and a plain key
// after it is echoed. There is no pause here that would end a sequence, so
// ESC typed alone and then [ starts one. The state carries over from key to
// key, as a key's bytes come one DoorEcho each.
TConsoleKeyDecoder EchoKeys(false);

bool EchoesToCaller(std::uint8_t ch) {
    std::string keys;
    const bool sequence = EchoKeys.Feed(ch, keys);
    // A CR ends the line whatever came before it; the caller's cursor must
    // go back to column 1 for the LF that follows.
    return !sequence || ch == 13;
}

// Bytes whose colour codes are already translated, to both sides.
void WriteTranslated(const TText& bytes, TConsoleDraw draw, bool toCaller = true) {
    // An echo (drawn as glyphs) goes out at once, a screen's writes
    // together.
    if (!DoorSession.LocalMode && toCaller) {
        if (draw == TConsoleDraw::Glyphs)
            DoorSendEcho(bytes);
        else
            DoorSendRemote(bytes);
    }
    if (draw == TConsoleDraw::Interpreted) {
        AnsiWriteLocal(bytes);
        return;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes.Byte(i) == 13)
            AnsiWriteLocal("\r");
        else
            ConsoleWriteGlyph(bytes.Byte(i));
    }
}

void WriteBothSides(const TText& s, TConsoleDraw draw = TConsoleDraw::Interpreted) {
    TText copy = s;
    TranslateColorCodes(copy);
    WriteTranslated(copy, draw);
}

// A screen file's bytes after its first, read and written in runs of at
// most one text: each run goes to the caller as one block, to the console as
// one text, and the watchdog runs after it. A file shown one byte per write
// gives the same bytes on both sides: no byte of it is ever part of a
// colour code, a backtick alone translates to nothing, every other byte to
// itself. So does the watchdog's part: a run takes microseconds, it acts on
// whole seconds and stop signals, and both sides hold the same bytes when it
// does, as they did between two one-byte writes.
void WriteRest(TTextFile& file) {
    std::uint8_t bytes[TText::MaxLength];
    // A read of nothing: the physical end, the byte 26, or a read error.
    for (;;) {
        const std::size_t read = file.ReadText(bytes, sizeof bytes);
        if (read == 0) return;
        const std::size_t kept = static_cast<std::size_t>(
            std::remove(bytes, bytes + read, static_cast<std::uint8_t>('`')) - bytes);
        if (kept > 0) {
            const TText block(std::string_view(reinterpret_cast<const char*>(bytes), kept));
            WriteTranslated(block, TConsoleDraw::Interpreted);
        }
        CheckTimeLimits();
    }
}

} // namespace

void DoorWrite(const TText& s) {
    WriteBothSides(s);
    CheckTimeLimits();
}

void DoorEcho(std::uint8_t ch) {
    TText echo(std::string(1, static_cast<char>(ch)));
    TranslateColorCodes(echo);
    WriteTranslated(echo, TConsoleDraw::Glyphs, EchoesToCaller(ch));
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
    // The first read always happens: an empty file shows its byte 26, and so
    // does a file that starts with one.
    DoorWrite(TText(std::string(1, static_cast<char>(file.ReadByte()))));
    WriteRest(file);
    AnsiReset();
    file.Close();
}
