// The telnet port kind: a TCP socket handed over by the BBS. The protocol
// work (telnet commands in, byte 255 doubled out) is pure byte code here,
// TTelnetFilter and TTelnetEscaper, so it can be tested and fuzzed without a
// socket; TTelnetPort puts it on the socket through the worker set.
#pragma once

#include "enter.h"

#include <array>
#include <bitset>
#include <cstdint>

// Telnet bytes (RFC 854) and the two options the door uses (RFC 856, 857).
inline constexpr std::uint8_t TelnetIac = 255;
inline constexpr std::uint8_t TelnetDont = 254;
inline constexpr std::uint8_t TelnetDo = 253;
inline constexpr std::uint8_t TelnetWont = 252;
inline constexpr std::uint8_t TelnetWill = 251;
inline constexpr std::uint8_t TelnetSb = 250;
inline constexpr std::uint8_t TelnetSe = 240;
inline constexpr std::uint8_t TelnetOptBinary = 0;
inline constexpr std::uint8_t TelnetOptEcho = 1;
// Suppress go-ahead (RFC 858): with echo, what takes a client out of line
// mode into sending each key as it is typed.
inline constexpr std::uint8_t TelnetOptSga = 3;

// Room for the answers to count received bytes: one byte can complete at most
// one WILL, WONT, DO or DONT, whose answer is three bytes.
constexpr std::int32_t TelnetReplyRoom(std::int32_t count) {
    return 3 * count;
}

// The received side: strips telnet commands from the caller's bytes and
// makes their answers. Its state runs from one received block to the next,
// so a command cut by the end of a block is finished by the next one; no
// byte past a block is ever looked at.
//
// - IAC IAC is one data byte 255.
// - The door announces binary, echo and suppress-go-ahead when it opens. As
//   RFC 1143 has it, neither the client's answer to an announcement nor a
//   request that changes nothing gets an answer, or a client that answers
//   every answer would make the two sides negotiate for ever:
//   - IAC DO of 0 or 1 gets no answer: the door has them on for good;
//   - IAC DONT of 0 or 1 is answered IAC WILL option, only the first time
//     (the door keeps echo and binary on);
//   - the first IAC DO 3 or IAC DONT 3 answers the announcement: it turns
//     suppress-go-ahead on or off unanswered. After that, IAC DO 3 is
//     answered IAC WILL 3 only when it is off, IAC DONT 3 is answered
//     IAC WONT 3 only when it is on, and each sets it so;
//   - IAC DO of any other option is answered IAC WONT option; a DONT of one
//     is not answered, since it is off already.
// - The client's own side, IAC WILL or WONT option, is answered only when
//   the client's word on the option changes. The door runs in binary and
//   without go-ahead either way: IAC WILL 0 or 3 is answered IAC DO option,
//   a later IAC WONT of it IAC DONT option. IAC WILL of any other option is
//   answered IAC DONT option, and the WONT that agrees to that is not
//   answered. A WILL or WONT that repeats the client's last word, and a WONT
//   before any WILL, get no answer.
// - Each answer but IAC WONT to a DO goes at most once per option. A client
//   that answers every answer, with a WILL to each DO and a WONT to each
//   DONT, would otherwise keep an option that it once turned on and off
//   (or asked the door to) turning for ever. IAC WONT to a DO is answered
//   with a DONT, which gets no answer, so it goes every time.
// - IAC SB ... IAC SE is skipped whole (IAC IAC inside is a parameter
//   byte). IAC followed by any other command inside it ends it, and that
//   command counts as usual, so a client that never sends SE loses no more
//   than the broken subnegotiation.
// - Any other command byte after IAC is dropped.
// - The data bytes go through the Enter rule (enter.h): an LF or NUL
//   straight after a CR is dropped. Commands in between do not count as
//   bytes.
struct TTelnetFilter {
    enum class TState : std::uint8_t {
        Data,   // plain bytes
        Iac,    // after IAC: a command byte comes
        Option, // after IAC WILL, WONT, DO or DONT: the option byte comes
        Sub,    // inside IAC SB: parameter bytes
        SubIac, // IAC inside a subnegotiation
    };

    // Filters Count received bytes. The data bytes go to Data (room for
    // Count bytes; Data may be Src itself, the bytes are filtered in place)
    // and the answers to Reply (room for TelnetReplyRoom(Count) bytes).
    // Returns the number of data bytes; ReplyCount is the number of answer
    // bytes.
    std::int32_t Feed(const std::uint8_t* src, std::int32_t count, std::uint8_t* data,
                      std::uint8_t* reply, std::int32_t& replyCount);

    TState State = TState::Data;
    std::uint8_t Command = 0; // the WILL, WONT, DO or DONT whose option is due
    TEnterFilter Enter;       // over the data bytes, 255 of IAC IAC included
    // Suppress-go-ahead: announced and not answered yet, then on or off.
    enum class TSga : std::uint8_t { Offered, On, Off };
    TSga Sga = TSga::Offered;
    // Options whose last word from the client was WILL.
    std::bitset<256> ClientWill;
    // The answers sent, per option: bit 0 WILL, 1 WONT, 2 DO, 3 DONT.
    std::array<std::uint8_t, 256> Answered{};
};

// Writes 255 255 for each 255 of the count source bytes and every other
// byte as it is; returns the length written, count to 2 x count.
std::int32_t EscapeOutput(const std::uint8_t* src, std::int32_t count, std::uint8_t* dest);

// The sent side of the writer: escapes queued bytes for one send and counts
// how many source bytes a send took in full. A send that ends between the
// two bytes of a doubled 255 leaves that source byte queued and one half of
// it on the wire; the next send starts with the missing 255 and nothing is
// sent twice. If the queue no longer starts with that 255 (it was purged),
// the missing 255 is sent on its own, so the caller never holds an unfinished
// IAC.
struct TTelnetEscaper {
    // Area needs room for 2 x Count + 1 bytes. Returns the bytes to send,
    // which start at Area + Start.
    std::int32_t Prepare(const std::uint8_t* src, std::int32_t count, std::uint8_t* area,
                         std::int32_t& start);
    // After the send of the prepared bytes took sent of them (0 or less:
    // none): the number of source bytes that went out in full, to be taken
    // out of the queue.
    std::int32_t Done(const std::uint8_t* src, std::int32_t count, std::int32_t sent);

    // A send of other bytes (an answer) must not land inside a doubled 255:
    // when one half is out, the other must go first. Then PairCompleted.
    bool HalfSent() const { return Owed == 1; }
    void PairCompleted() { Owed = 2; }

    // Bytes of the first queued byte's escaped form already sent: 0, 1 (half
    // of a doubled 255) or 2 (the whole pair, sent before an answer).
    std::int32_t Owed = 0;
    std::int32_t Lead = 0; // a lone 255 put before the prepared bytes
    std::int32_t Skip = 0; // prepared bytes that were already sent
};

// The error texts: the prefix, the number, " / " and the system's text for
// the number, cut to 255 characters. The first is for a handle that is no
// connected stream socket (a pipe, a file, a datagram or listening socket,
// nothing open); its number says why.
inline constexpr const char* TelnetNotSocketError = "Not a connected stream socket, #";
inline constexpr const char* TelnetClosedError = "Error in communications(1), #";
inline constexpr const char* TelnetRecvError = "Error in communications(2), #";

class TCommPort;
// A new, unopened telnet port (what CommCreate makes for type 2), and a raw
// one (CommRawType).
TCommPort* TelnetPortCreate();
TCommPort* RawPortCreate();
