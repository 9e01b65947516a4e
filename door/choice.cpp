// Reads for a door's forms and menus: an edited line, a key out of a set,
// and a screen file that a key of a set ends early.
#include "door.h"

#include "comm/comm.h"
#include "term/term.h"

#include <algorithm>
#include <string>

namespace {

// Delete: Backspace (Key 8) or Delete (Key 127, however it came).
enum class TKeyKind : std::uint8_t { Plain, Delete, Special, HangUp };

struct TKeyPress {
    TKeyKind Kind = TKeyKind::HangUp;
    std::uint8_t Key = 0;
};

constexpr std::uint8_t Esc = 27;
// A special key's sequence is short; a longer run after ESC is the
// caller's typing, and stays keys.
constexpr std::size_t SequenceMax = 16;

// The rest of an escape sequence the caller's terminal sent for a special
// key (CSI: ESC [ parameters and a final byte; SS3: ESC O and one byte),
// taken out of the keys as far as it has come. A terminal sends it in one
// piece, so what is not there yet after the ESC was a lone Esc key.
TKeyPress CallerSequence() {
    if (DoorSession.LocalMode || !DoorCallerKeyReady()) return {TKeyKind::Plain, Esc};
    const std::uint8_t intro = DoorCallerGetKey();
    if (intro == 'O') {
        if (DoorCallerKeyReady()) DoorCallerGetKey();
        return {TKeyKind::Special, 0};
    }
    if (intro != '[') return {TKeyKind::Special, 0};
    std::string params;
    while (params.size() < SequenceMax && DoorCallerKeyReady()) {
        const std::uint8_t b = DoorCallerGetKey();
        if (b >= 0x40 && b <= 0x7e) {
            // ESC [ 3 ~ is the Delete key of the VT220 and its kin.
            if (b == '~' && params == "3") return {TKeyKind::Delete, 127};
            return {TKeyKind::Special, 0};
        }
        params += static_cast<char>(b);
    }
    return {TKeyKind::Special, 0};
}

// One key as the forms read it: DoorReadKey's, with the console's extended
// keys and the caller's escape sequences told apart from what they spell.
TKeyPress ReadKeyPress() {
    ConsoleExtendedScan(); // one from an earlier read is not this key's
    std::uint8_t ch = 0;
    DoorReadKey(ch);
    if (ch == 0) return {TKeyKind::HangUp, 0};
    if (ConsoleExtendedScan() == ch) {
        constexpr std::uint8_t DelScan = 83;
        if (ch == DelScan) return {TKeyKind::Delete, 127};
        return {TKeyKind::Special, ch};
    }
    if (ch == Esc) return CallerSequence();
    if (ch == 8 || ch == 127) return {TKeyKind::Delete, ch};
    return {TKeyKind::Plain, ch};
}

std::uint8_t Lower(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}

// The byte of Keys that Key stands for, letters in either case; 0 if none.
std::uint8_t InSet(std::string_view keys, std::uint8_t key) {
    for (const char k : keys)
        if (Lower(static_cast<std::uint8_t>(k)) == Lower(key)) return static_cast<std::uint8_t>(k);
    return 0;
}

// To both sides as it is: an echo is never a colour code, and the console
// shows its glyph.
void EchoBytes(std::string_view bytes) {
    if (!DoorSession.LocalMode) DoorSendRemote(TText(bytes));
    for (const char b : bytes) {
        if (b == '\b')
            AnsiWriteLocal("\b");
        else
            ConsoleWriteGlyph(static_cast<std::uint8_t>(b));
    }
    CheckTimeLimits();
}

// Where an escape sequence in a screen file stands, so that a screen that
// ends early does not leave the caller's terminal inside one.
struct TSequenceState {
    enum class TAt : std::uint8_t { Text, Escape, Csi } At = TAt::Text;
    void Feed(std::uint8_t b) {
        switch (At) {
        case TAt::Text: At = b == Esc ? TAt::Escape : TAt::Text; break;
        case TAt::Escape: At = b == '[' ? TAt::Csi : TAt::Text; break;
        case TAt::Csi: At = b >= 0x40 && b <= 0x7e ? TAt::Text : TAt::Csi; break;
        }
    }
    bool Inside() const { return At != TAt::Text; }
};

} // namespace

bool DoorInputLine(TText& line, const TInputRules& rules) {
    ConsoleShowCursor();
    line.clear();
    const std::size_t max = std::min(rules.MaxLength, TText::MaxLength);
    const std::uint8_t mask = static_cast<std::uint8_t>(rules.Mask);
    // A mask that would act on a terminal is shown as an asterisk.
    const char shown = mask == 0 ? 0 : mask < 32 || mask == 127 ? '*' : rules.Mask;
    bool entered = false;
    for (;;) {
        const TKeyPress k = ReadKeyPress();
        if (k.Kind == TKeyKind::HangUp) break;
        if (k.Kind == TKeyKind::Delete) {
            if (!line.empty()) {
                line.Raw().pop_back();
                EchoBytes("\b \b");
            }
            continue;
        }
        if (k.Kind != TKeyKind::Plain) continue;
        if (k.Key == 13) {
            entered = true;
            break;
        }
        if (k.Key < 32 || line.size() >= max) continue;
        const char c = static_cast<char>(k.Key);
        if (!rules.Allowed.empty() && rules.Allowed.find(c) == std::string_view::npos) continue;
        line += c;
        EchoBytes(std::string_view(shown != 0 ? &shown : &c, 1));
    }
    DoorWrite(TText(DoorLineEnd));
    ConsoleHideCursor();
    return entered;
}

std::uint8_t DoorReadChoice(std::string_view keys, std::uint8_t enterDefault) {
    for (;;) {
        const TKeyPress k = ReadKeyPress();
        if (k.Kind == TKeyKind::HangUp) return 0;
        if (k.Kind == TKeyKind::Special) continue;
        if (k.Key == 13 && enterDefault != 0) return enterDefault;
        if (const std::uint8_t hit = InSet(keys, k.Key); hit != 0) return hit;
    }
}

std::uint8_t DoorDisplayFileHotKeys(const TText& fileName, std::string_view keys) {
    const TFileState state = FileState(fileName.str());
    if (state != TFileState::Readable) {
        DoorDisplayFile(fileName);
        return 0;
    }
    TTextFile file;
    if (!file.Open(fileName.str())) {
        DoorDisplayFile(fileName);
        return 0;
    }
    // In runs of a text, as DoorDisplayFile sends them, the keys looked at
    // between runs; the byte 26 ends the text, and a first read always
    // happens (an empty file shows its 26, as DoorDisplayFile does).
    TSequenceState sequence;
    std::uint8_t hit = 0;
    bool first = true;
    for (;;) {
        std::uint8_t bytes[TText::MaxLength];
        std::size_t read = 0;
        if (first) {
            bytes[read++] = file.ReadByte();
            first = false;
        } else if (hit != 0) {
            // Ended early: only what finishes the sequence being sent.
            if (!sequence.Inside()) break;
            read = file.ReadText(bytes, 1);
        } else {
            read = file.ReadText(bytes, sizeof bytes);
        }
        if (read == 0) break;
        std::string run;
        for (std::size_t i = 0; i < read; ++i) {
            sequence.Feed(bytes[i]);
            if (bytes[i] != '`') run += static_cast<char>(bytes[i]);
        }
        if (!run.empty()) DoorWrite(TText(run));
        // A key already there is taken without a wait.
        while (hit == 0 &&
               (ConsoleKeyPressed() || (!DoorSession.LocalMode && DoorCallerKeyReady()))) {
            const TKeyPress k = ReadKeyPress();
            if (k.Kind == TKeyKind::HangUp) break;
            if (k.Kind == TKeyKind::Plain || k.Kind == TKeyKind::Delete) hit = InSet(keys, k.Key);
        }
        if (!DoorBusyCheck()) break;
    }
    AnsiReset();
    file.Close();
    return hit;
}
