// The console's keys: from the terminal in raw mode through the key
// decoder, or as they are from standard input's bytes when it is not a
// terminal, with keys fed by tests and scripts before them; the key wait
// and the line read on top of them.

#include "console.h"

#include "clock.h"
#include "console_keys.h"
#include "console_model.h"
#include "console_terminal.h"
#include "fdwait.h"
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

enum class TInput { None, Terminal, Stream };

// Waits for a key are cut into slices this long, so that a stop signal is
// seen promptly even if it came just before poll() started.
constexpr int WaitSliceMs = 20;

struct TKeys {
    TInput Input = TInput::None;
    bool InputEnded = false;
    bool TermiosSaved = false;
    bool RawSet = false;
    termios Saved{};
    TConsoleKeyDecoder Decoder;
    // When a held ESC becomes the Esc key, on the steady clock.
    std::uint32_t EscDue = 0;
    std::deque<std::uint8_t> Fed, Real;
    int PendingScan = -1;
    // The scan code of the extended key taken last, until asked; -1 none.
    int LastScan = -1;
};

TKeys Keys;

} // namespace

void KeysSaveModes() {
    if (Keys.TermiosSaved) return;
    if (tcgetattr(STDIN_FILENO, &Keys.Saved) == 0) Keys.TermiosSaved = true;
}

bool KeysCanCome() {
    return Keys.Input != TInput::None && !Keys.InputEnded;
}

bool KeysWaiting() {
    return Keys.PendingScan >= 0 || !Keys.Fed.empty() || !Keys.Real.empty();
}

namespace {

// An extended key's 0 and scan code leave their queue together, so that
// keys fed meanwhile cannot come between them.
bool TakeKey(std::uint8_t& key) {
    if (Keys.PendingScan >= 0) {
        key = static_cast<std::uint8_t>(Keys.PendingScan);
        Keys.LastScan = Keys.PendingScan;
        Keys.PendingScan = -1;
        return true;
    }
    std::deque<std::uint8_t>* q = !Keys.Fed.empty() ? &Keys.Fed : &Keys.Real;
    if (q->empty()) return false;
    Keys.LastScan = -1;
    key = q->front();
    q->pop_front();
    if (key == 0 && !q->empty()) {
        Keys.PendingScan = q->front();
        q->pop_front();
    }
    return true;
}

void FlushDecoder() {
    std::string keys;
    Keys.Decoder.Flush(keys);
    for (const char k : keys) Keys.Real.push_back(static_cast<std::uint8_t>(k));
}

// Waits at most timeoutMs for input and takes what came.
void PumpInput(int timeoutMs) {
    if (!KeysCanCome()) return;
    const bool terminal = Keys.Input == TInput::Terminal;
    if (terminal && Keys.Decoder.Pending()) {
        const std::int32_t left = ClockSteadyMsLeft(Keys.EscDue);
        if (left == 0) {
            FlushDecoder();
            return;
        }
        timeoutMs = std::min(timeoutMs, static_cast<int>(left));
    }
    const short ready = FdWaitInput(STDIN_FILENO, timeoutMs);
    if (ready == 0) {
        // The time is up, or a signal came; the caller looks at it.
        if (terminal && Keys.Decoder.Pending() && ClockSteadyMsLeft(Keys.EscDue) == 0)
            FlushDecoder();
        return;
    }
    if ((ready & POLLNVAL) != 0) {
        Keys.InputEnded = true;
        return;
    }
    // A stream is read a byte at a time: what is not yet a key stays there
    // for whoever reads standard input after a detach.
    std::uint8_t buf[64];
    const ssize_t n = read(STDIN_FILENO, buf, terminal ? sizeof buf : 1);
    if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (!terminal) {
                Keys.Real.push_back(buf[i]);
                continue;
            }
            std::string keys;
            Keys.Decoder.Feed(buf[i], keys);
            for (const char k : keys) Keys.Real.push_back(static_cast<std::uint8_t>(k));
        }
        if (terminal && Keys.Decoder.Pending())
            Keys.EscDue = ClockSteadyDeadline(TConsoleKeyDecoder::EscDelayMs);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        Keys.InputEnded = true;
        if (terminal) FlushDecoder();
    }
}

} // namespace

void ConsoleReset() {
    ConsoleModelReset();
    Keys.Fed.clear();
    Keys.Real.clear();
    Keys.PendingScan = -1;
    Keys.LastScan = -1;
    Keys.Decoder = TConsoleKeyDecoder(TerminalUtf8());
}

void ConsoleFeedKeys(std::string_view bytes) {
    for (const char b : bytes) Keys.Fed.push_back(static_cast<std::uint8_t>(b));
}

bool ConsoleKeyPressed() {
    SignalCheck();
    ConsolePaint();
    if (KeysWaiting()) return true;
    PumpInput(0);
    return KeysWaiting();
}

int ConsoleExtendedScan() {
    const int scan = Keys.LastScan;
    Keys.LastScan = -1;
    return scan;
}

int ConsoleInputFd() {
    return KeysCanCome() ? STDIN_FILENO : -1;
}

int ConsoleKeyDueMs() {
    if (KeysWaiting()) return 0;
    if (!KeysCanCome() || Keys.Input != TInput::Terminal || !Keys.Decoder.Pending()) return -1;
    return ClockSteadyMsLeft(Keys.EscDue);
}

std::uint8_t ConsoleReadKey() {
    ConsolePaint();
    for (;;) {
        SignalCheck();
        if (SignalStopRequested() != 0) return 0;
        std::uint8_t key = 0;
        if (TakeKey(key)) return key;
        if (!KeysCanCome()) return 0;
        PumpInput(WaitSliceMs);
        if (RendererResized()) ConsolePaint();
    }
}

void ConsoleWaitKey(std::int32_t ms, int fd) {
    const int fds[] = {ConsoleInputFd(), fd};
    ClockWaitInput(ms, fds);
}

TText ConsoleReadLine() {
    std::string line;
    for (;;) {
        const std::uint8_t key = ConsoleReadKey();
        if (key == 0) {
            if (Keys.PendingScan >= 0) {
                Keys.PendingScan = -1; // an extended key: nothing to store
                continue;
            }
            if (!KeysWaiting() && !KeysCanCome()) break;
            continue;
        }
        if (key == 13 || key == 10) break;
        if (key == 8 || key == 127) {
            if (!line.empty()) {
                line.pop_back();
                ConsoleEraseBack();
            }
            continue;
        }
        if (key < 32 || line.size() >= TText::MaxLength) continue;
        line += static_cast<char>(key);
        ConsoleWriteChar(key);
    }
    ConsoleWriteChar(13);
    ConsoleWriteChar(10);
    return TText(line);
}

void ConsoleRawKeys() {
    if (TerminalLife() == TTerminalLife::Detached || TerminalLife() == TTerminalLife::Ended ||
        Keys.RawSet || isatty(STDIN_FILENO) != 1)
        return;
    TerminalExitHooks();
    KeysSaveModes();
    if (!Keys.TermiosSaved) return;
    termios raw = Keys.Saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                          PARMRK | INPCK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) Keys.RawSet = true;
}

void KeysOpen(bool terminal) {
    Keys.InputEnded = false;
    if (terminal) {
        ConsoleRawKeys();
        Keys.Input = TInput::Terminal;
        Keys.Decoder = TConsoleKeyDecoder(TerminalUtf8());
    } else {
        Keys.Input = TInput::Stream;
    }
}

void KeysStop(bool lastScreen) {
    if (Keys.RawSet) {
        tcsetattr(STDIN_FILENO, TCSANOW, &Keys.Saved);
        if (lastScreen) tcflush(STDIN_FILENO, TCIFLUSH);
        Keys.RawSet = false;
    }
    Keys.Input = TInput::None;
}

bool KeysFromTerminal() {
    return Keys.Input == TInput::Terminal;
}
