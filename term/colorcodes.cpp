#include "term/term.h"

#include <string>

const char ColorPrefix[16][8] = {
    "\x1b[0;30;", "\x1b[0;34;", "\x1b[0;32;", "\x1b[0;36;", "\x1b[0;31;", "\x1b[0;35;",
    "\x1b[0;33;", "\x1b[0;37;", "\x1b[1;30;", "\x1b[1;34;", "\x1b[1;32;", "\x1b[1;36;",
    "\x1b[1;31;", "\x1b[1;35;", "\x1b[1;33;", "\x1b[1;37;",
};

const char ColorSuffix[8][4] = {
    "40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m",
};

namespace {
constexpr char Backtick = '`';
constexpr std::size_t CodeLength = 3;

// -1 when the character names no foreground colour (upper-case hex only).
int ForegroundIndex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int BackgroundIndex(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}
} // namespace

// Each pass replaces the first backtick left, so the loop ends after at most
// as many passes as the text held backticks: no replacement holds one. An
// invalid code is replaced by nothing at all, so that neither a half
// sequence nor the colour of an earlier code reaches the caller.
void TranslateColorCodes(TText& text) {
    std::string& s = text.Raw();
    for (std::size_t i = s.find(Backtick); i != std::string::npos; i = s.find(Backtick)) {
        const int bg = i + 1 < s.size() ? BackgroundIndex(s[i + 1]) : -1;
        const int fg = i + 2 < s.size() ? ForegroundIndex(s[i + 2]) : -1;
        std::string w;
        if (fg >= 0 && bg >= 0) {
            w = ColorPrefix[fg];
            w += ColorSuffix[bg];
        }
        s.replace(i, CodeLength, w);
        text.Cut();
    }
}
