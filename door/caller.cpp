// The caller's terminal: its character set, the bytes that go to it and the
// keys that come from it.
#include "door.h"

#include "comm/comm.h"
#include "term/term.h"

#include <algorithm>
#include <string>

namespace {

// A terminal that speaks UTF-8 draws the line's three bytes as one glyph and
// reports column 2; a CP437 terminal draws three (column 4). The blanks
// then take away what either drew.
const TText AskBytes = "\r\xe2\x94\x80\x1b[6n";
const TText AskClear = "\r   \r";
// A port that cannot end the wait when bytes come is looked at this often.
constexpr std::int32_t AskSliceMs = 5;
// The caller's bytes kept while the door waits for the report: a caller who
// floods meanwhile gets the rest read as keys later, the report too.
constexpr std::size_t AskKeepMax = TText::MaxLength;
// A key's bytes come together: the start of a report or of a character that
// waits longer than the report may take is the caller's keys.
constexpr std::int32_t HoldMs = DoorAskWaitMs;

struct TCallerInput {
    TCursorReportFilter Report;
    TUtf8KeyDecoder Utf8;
    // A host that turns the door's CP437 into UTF-8 for its caller may pass
    // what the caller types untranslated: whole characters of it are taken,
    // every other byte is the CP437 caller's own.
    TUtf8KeyDecoder Cp437{TUtf8KeyDecoder::TInvalid::KeptAsBytes};
    std::string Passed; // past the report filter, waiting for the charset
    std::string Keys;   // ready, first first
    std::uint32_t LastByteAt = 0;
};
TCallerInput Input;
TUtf8Encoder Encoder;
// A question sent and its answer not yet waited for, and when it went.
bool Asking = false;
std::uint32_t AskedAt = 0;
std::string Encoded;

bool Holding() {
    return Input.Report.Pending() || Input.Utf8.Pending() || Input.Cp437.Pending();
}

void ToKeys() {
    const TCallerCharset charset = DoorSession.Charset;
    if (charset == TCallerCharset::Ask) return;
    TUtf8KeyDecoder& decoder = charset == TCallerCharset::Utf8 ? Input.Utf8 : Input.Cp437;
    for (const char c : Input.Passed) decoder.Feed(static_cast<std::uint8_t>(c), Input.Keys);
    Input.Passed.clear();
}

void LetHeldGo() {
    Input.Report.Flush(Input.Passed);
    ToKeys();
    Input.Utf8.Flush(Input.Keys);
    Input.Cp437.Flush(Input.Keys);
}

// Takes the caller's bytes from the port until a key is ready; while the
// door asks, every byte that is waiting (up to AskKeepMax).
void TakeCallerBytes() {
    const bool asking = DoorSession.Charset == TCallerCharset::Ask;
    while ((asking ? Input.Passed.size() < AskKeepMax : Input.Keys.empty()) && CommCharAvail()) {
        Input.Report.Feed(CommGetChar(), Input.Passed);
        Input.LastByteAt = ClockMillis();
        ToKeys();
    }
    if (asking || !Input.Keys.empty() || !Holding()) return;
    if (ClockMillis() - Input.LastByteAt >= static_cast<std::uint32_t>(HoldMs) || !CommCarrier())
        LetHeldGo();
}

} // namespace

namespace {

void SendEncoded(const TText& s, void (*send)(const TText&)) {
    if (DoorSession.Charset != TCallerCharset::Utf8) {
        send(s);
        return;
    }
    Encoded.clear();
    Encoder.Encode(s.view(), Encoded);
    const std::string_view all = Encoded;
    for (std::size_t at = 0; at < all.size(); at += TText::MaxLength)
        send(TText(all.substr(at, TText::MaxLength)));
}

} // namespace

void DoorSendRemote(const TText& s) {
    SendEncoded(s, CommSendString);
}

void DoorSendEcho(const TText& s) {
    SendEncoded(s, CommSendEcho);
}

// The wait is bounded and is the session's first: the session clock starts
// after it, so the caller's time does not pay for it.
void DoorAskCharset() {
    DoorAskCharsetSend();
    DoorAskCharsetFinish();
}

void DoorAskCharsetSend() {
    Input = TCallerInput{};
    Encoder = TUtf8Encoder{};
    if (DoorSession.Charset != TCallerCharset::Ask) return;
    DoorSendRemote(AskBytes);
    Input.Report.Arm();
    AskedAt = ClockMillis();
    Asking = true;
}

void DoorAskCharsetFinish(bool wait) {
    if (!Asking) return;
    Asking = false;
    for (;;) {
        TakeCallerBytes();
        const auto waited = static_cast<std::int32_t>(ClockMillis() - AskedAt);
        // A stop signal (a host's hang-up) is acted on by the session's
        // next check.
        if (!wait || Input.Report.Reported() || waited >= DoorAskWaitMs || !CommCarrier() ||
            SignalStopRequested() != 0)
            break;
        const std::int32_t left = DoorAskWaitMs - waited;
        // Only the caller's side ends the wait early: a key the sysop
        // pressed meanwhile stays queued and must not make the wait spin.
        if (CommWakesKeyWait())
            ClockWaitInput(left, {});
        else
            ClockSleep(std::min(AskSliceMs, left));
    }
    DoorSession.Charset = Input.Report.Column() == 2 ? TCallerCharset::Utf8 : TCallerCharset::Cp437;
    ToKeys();
    DoorSendRemote(AskClear);
}

bool DoorCallerKeyReady() {
    if (Input.Keys.empty()) TakeCallerBytes();
    return !Input.Keys.empty();
}

std::uint8_t DoorCallerGetKey() {
    if (Input.Keys.empty()) return 0;
    const auto key = static_cast<std::uint8_t>(Input.Keys.front());
    Input.Keys.erase(0, 1);
    return key;
}

std::int32_t DoorCallerKeyDueMs() {
    if (!Input.Keys.empty()) return 0;
    if (!Holding()) return -1;
    const std::uint32_t held = ClockMillis() - Input.LastByteAt;
    const auto hold = static_cast<std::uint32_t>(HoldMs);
    return held >= hold ? 0 : static_cast<std::int32_t>(hold - held);
}
