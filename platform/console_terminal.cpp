// The real terminal's life: ConsoleOpen looks at the standard streams and
// chooses the character set, the renderer starts at the first wait, and
// ConsoleShutdown (at every end, signals included) or ConsoleDetach gives
// the terminal back. Lines for standard error wait here while the renderer
// holds the terminal. The renderer, the keys and the streams' probe are in
// their own files (console_terminal.h).

#include "console.h"

#include "clock.h"
#include "console_terminal.h"
#include "process.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

struct TTerminal {
    TTerminalLife Life = TTerminalLife::Closed;
    bool Utf8 = true;
    // Lines for standard error kept while the renderer holds the terminal.
    std::string ErrorLines;
};

TTerminal Term;

void ShutdownAtExit() {
    ConsoleShutdown();
}

bool CodesetIsUtf8() {
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// DEC's VT terminals (vt52, vt100, vt220 and the rest, with or without a
// variant after a dash) know no UTF-8 whatever the locale says.
bool DecVtTerminal(const char* name) {
    if (name == nullptr || std::strncmp(name, "vt", 2) != 0) return false;
    const char* p = name + 2;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return *p == '\0' || *p == '-';
}

// UTF-8 is written, and read from the keys, only when the sysop's locale
// says the terminal takes it (a bare C or POSIX locale does not) and the
// terminal type does not say otherwise. Else the glyphs are drawn with the
// terminal's line-drawing set or ASCII stand-ins.
bool PickCharset() {
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = CodesetIsUtf8() && !DecVtTerminal(std::getenv("TERM"));
    // Curses follows the locale: in a UTF-8 one it writes UTF-8 stand-ins
    // for line-drawing characters that the terminal lacks.
    if (!utf8) std::setlocale(LC_CTYPE, "C");
    return utf8;
}

void WriteErrorLines() {
    std::string& lines = Term.ErrorLines;
    std::size_t done = 0;
    while (done < lines.size()) {
        const ssize_t n = write(STDERR_FILENO, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    lines.clear();
}

// Was: the life up to now. LastScreen: the program ends and gives the
// terminal back; else the terminal goes to a caller (ConsoleDetach) and
// nothing may be lost or written there.
void StopTerminal(TTerminalLife was, bool lastScreen) {
    const bool drew = was == TTerminalLife::Drawing;
    if (drew) {
        if (lastScreen) RendererPaint();
        RendererStop(lastScreen);
    } else if ((was == TTerminalLife::RenderDue || was == TTerminalLife::Undrawable) &&
               lastScreen) {
        PrintLastScreen(); // it ended before it ever waited, or could not draw
    }
    // Keys typed during the session and not read are the session's, not
    // the shell's: they are dropped when the terminal is given back.
    if (lastScreen && (drew || was == TTerminalLife::Undrawable)) tcflush(STDOUT_FILENO, TCIFLUSH);
    KeysStop(lastScreen);
    WriteErrorLines();
}

} // namespace

TTerminalLife TerminalLife() {
    return Term.Life;
}

bool TerminalUtf8() {
    return Term.Utf8;
}

void TerminalExitHooks() {
    // Before the renderer starts, so the stop signals end the program through
    // the exit procedures and curses does not take them over.
    [[maybe_unused]] static const bool registered = [] {
        SignalsInstall();
        ExitProcRegister(ConsoleShutdown);
        std::atexit(ShutdownAtExit);
        return true;
    }();
}

void ConsoleOpen() {
    if (Term.Life != TTerminalLife::Closed) return;
    Term.Life = TTerminalLife::Open;
    TerminalExitHooks();
    const bool inTty = isatty(STDIN_FILENO) == 1, outTty = isatty(STDOUT_FILENO) == 1;
    // Saved before curses changes the modes, so the restore is to the
    // sysop's own settings.
    if (inTty) KeysSaveModes();
    if (outTty || inTty) Term.Utf8 = PickCharset();
    if (outTty) {
        Term.Life = TTerminalLife::RenderDue;
        ClockSetWaitHook(ConsolePaint);
    }
    KeysOpen(inTty);
}

void ConsoleShutdown() {
    if (Term.Life == TTerminalLife::Ended || Term.Life == TTerminalLife::Detached) return;
    const TTerminalLife was = Term.Life;
    Term.Life = TTerminalLife::Ended;
    StopTerminal(was, true);
}

void ConsoleDetach() {
    if (Term.Life == TTerminalLife::Detached) return;
    const TTerminalLife was = Term.Life;
    Term.Life = TTerminalLife::Detached;
    if (was != TTerminalLife::Ended) StopTerminal(was, false);
}

void ConsoleErrorLine(std::string_view text) {
    Term.ErrorLines += ConsoleVisibleText(text);
    Term.ErrorLines += '\n';
    const bool held =
        (Term.Life == TTerminalLife::Drawing || Term.Life == TTerminalLife::RenderDue) &&
        isatty(STDERR_FILENO) == 1;
    if (!held) WriteErrorLines();
}

void ConsolePaint() {
    if (Term.Life == TTerminalLife::RenderDue) {
        // Undrawable until the set-up has worked, so that its line on
        // standard error when it fails is written at once.
        Term.Life = TTerminalLife::Undrawable;
        if (RendererStart())
            Term.Life = TTerminalLife::Drawing;
        else
            ClockSetWaitHook(nullptr);
    }
    if (Term.Life == TTerminalLife::Drawing) RendererPaint();
}
