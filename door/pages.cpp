// Output beyond one text: long and formatted text, the screen file for the
// caller's terminal, and text paged a screen at a time.
#include "door.h"

#include <algorithm>
#include <string>

namespace {

// What a colour code can become at most: ESC [ i ; 3 f ; 4 b m.
constexpr std::size_t CodeBytes = 10;
constexpr std::int32_t DefaultRows = 24;
constexpr std::size_t Columns = 80;

// The columns a line takes on the caller's screen: colour codes and escape
// sequences take none.
std::size_t VisibleLength(std::string_view line) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '`') {
            i += 2;
        } else if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            for (i += 2; i < line.size() && (line[i] < 0x40 || line[i] > 0x7e); ++i) {
            }
        } else {
            ++n;
        }
    }
    return n;
}

bool Exists(const TText& name) {
    return FileState(name.str()) != TFileState::Missing;
}

} // namespace

void DoorWriteLong(std::string_view text) {
    // Parts that stay within a text once their codes are translated, a code
    // never split from its two characters.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        std::size_t translated = 0;
        while (end < text.size()) {
            const bool code = text[end] == '`';
            const std::size_t take = code ? std::min<std::size_t>(3, text.size() - end) : 1;
            const std::size_t grows = code ? CodeBytes : 1;
            if (translated + grows > TText::MaxLength) break;
            translated += grows;
            end += take;
        }
        DoorWrite(TText(text.substr(start, end - start)));
        start = end;
    }
}

TText DoorScreenFile(const TText& baseName) {
    const bool ansi = DoorSession.GraphicsMode != 0;
    const char* const order[] = {ansi ? ".ANS" : ".ASC", ansi ? ".ans" : ".asc",
                                 ansi ? ".ASC" : ".ANS", ansi ? ".asc" : ".ans"};
    for (const char* ext : order) {
        const TText name = baseName + ext;
        if (name.size() == baseName.size() + 4 && Exists(name)) return name;
    }
    return baseName + order[0];
}

void DoorDisplayScreen(const TText& baseName) {
    DoorDisplayFile(DoorScreenFile(baseName));
}

bool DoorWritePaged(std::string_view text) {
    const std::int32_t rows = DoorSession.ScreenRows >= 2 ? DoorSession.ScreenRows : DefaultRows;
    // The last row of each screen is the prompt's.
    const std::size_t perPage = static_cast<std::size_t>(rows - 1);
    std::size_t used = 0;
    bool nonStop = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (end == text.size())
            at = end;
        else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            at = end + 2;
        else
            at = end + 1;
        const std::size_t visible = VisibleLength(line);
        const std::size_t need = visible == 0 ? 1 : (visible + Columns - 1) / Columns;
        if (!nonStop && used > 0 && used + need > perPage) {
            DoorWrite(DoorSession.MorePrompt);
            const std::uint8_t answer = DoorReadChoice("YN= ", 'Y');
            const std::size_t width = VisibleLength(DoorSession.MorePrompt.view());
            DoorWrite("\r" + std::string(std::min(width, Columns - 1), ' ') + "\r");
            if (answer == 0 || answer == 'N') return false;
            nonStop = answer == '=';
            used = 0;
        }
        DoorWriteLong(std::string(line) + std::string(DoorLineEnd));
        used += need;
        if (!DoorBusyCheck()) return false;
    }
    return true;
}
