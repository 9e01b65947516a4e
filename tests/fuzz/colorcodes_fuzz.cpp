// TranslateColorCodes against a plain left-to-right reference: a valid code
// becomes its 10-byte sequence, any other code vanishes, and the text is cut
// at 255 after each replacement.
#include "fuzz.h"
#include "term/term.h"

#include <algorithm>

namespace {

// PC colour 0-7 to the ANSI digit, the reverse of the ANSI order.
constexpr char AnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

int ForegroundOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int BackgroundOf(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

std::string Reference(std::string_view rest) {
    std::string out;
    while (!rest.empty()) {
        if (rest[0] != '`') {
            out += rest[0];
            rest.remove_prefix(1);
            continue;
        }
        const int bg = rest.size() > 1 ? BackgroundOf(rest[1]) : -1;
        const int fg = rest.size() > 2 ? ForegroundOf(rest[2]) : -1;
        rest.remove_prefix(std::min<std::size_t>(3, rest.size()));
        if (bg >= 0 && fg >= 0) {
            out += "\x1b[";
            out += fg >= 8 ? '1' : '0';
            out += ";3";
            out += AnsiDigit[fg & 7];
            out += ";4";
            out += AnsiDigit[bg];
            out += 'm';
        }
        if (out.size() >= TText::MaxLength) {
            out.resize(TText::MaxLength);
            rest = {};
        } else if (out.size() + rest.size() > TText::MaxLength) {
            rest = rest.substr(0, TText::MaxLength - out.size());
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TText in(FuzzBytes(data, size));
    TText text = in;
    TranslateColorCodes(text);

    FUZZ_CHECK(text.size() <= TText::MaxLength);
    FUZZ_CHECK(text.view().find('`') == std::string_view::npos);
    if (in.view().find('`') == std::string_view::npos) FUZZ_CHECK(text == in);
    FUZZ_CHECK(text.str() == Reference(in.view()));
    return 0;
}
