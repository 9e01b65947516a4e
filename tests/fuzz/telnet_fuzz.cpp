// TTelnetFilter against a reference that sees the whole stream at once and
// reads each command with look-ahead. The input is fed in one block, in
// blocks of varying length filtered in place, and a byte per block; each block
// is its own heap area of exactly its length, and so are the data and answer
// areas, so a read or write past them stops the run. Every feed must give the
// reference's data bytes (so no IAC reaches the game but a doubled one) and
// its answers (IAC WONT for a DO of an option the door lacks, IAC WILL for a
// DONT of binary or echo, suppress-go-ahead answered only when a request
// after the client's answer to its announcement turns it on or off, a
// client's WILL or WONT only when its word on the option changes: DO or DONT
// for binary and suppress-go-ahead, DONT for a WILL of any other; each
// answer but the WONT to a DO at most once per option).
#include "comm/telnet.h"
#include "fuzz.h"

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace {

struct TResult {
    std::string Data;
    std::string Replies;
};

struct TReference {
    std::string_view In;
    TResult Out;
    bool AfterCr = false;
    std::set<std::pair<std::uint8_t, std::uint8_t>> Answered{}; // answer, option
    std::set<std::uint8_t> ClientWill{};

    void DataByte(std::uint8_t b) {
        if (AfterCr && (b == 10 || b == 0)) {
            AfterCr = false;
            return;
        }
        Out.Data += static_cast<char>(b);
        AfterCr = b == 13;
    }

    // Empty until the client has answered the announcement.
    std::optional<bool> SgaOn = std::nullopt;

    // Only a request that changes something is answered.
    void Answer(std::uint8_t command, std::uint8_t option) {
        std::uint8_t answer = 0;
        bool everyTime = false;
        if (command == TelnetWill || command == TelnetWont) {
            const bool will = command == TelnetWill;
            if (ClientWill.contains(option) == will) return;
            if (will) {
                ClientWill.insert(option);
            } else {
                ClientWill.erase(option);
            }
            const bool wanted = option == TelnetOptBinary || option == TelnetOptSga;
            if (will) answer = wanted ? TelnetDo : TelnetDont;
            if (!will && wanted) answer = TelnetDont;
        } else if (option == TelnetOptBinary || option == TelnetOptEcho) {
            if (command == TelnetDont) answer = TelnetWill;
        } else if (option == TelnetOptSga) {
            const bool doIt = command == TelnetDo;
            if (SgaOn.has_value() && doIt != *SgaOn) answer = doIt ? TelnetWill : TelnetWont;
            SgaOn = doIt;
        } else if (command == TelnetDo) {
            answer = TelnetWont;
            everyTime = true;
        }
        if (answer == 0) return;
        if (!everyTime && !Answered.insert({answer, option}).second) return;
        Out.Replies += static_cast<char>(TelnetIac);
        Out.Replies += static_cast<char>(answer);
        Out.Replies += static_cast<char>(option);
    }

    std::uint8_t At(std::size_t i) const { return static_cast<std::uint8_t>(In[i]); }

    // The position after the subnegotiation that starts at From: after its
    // IAC SE, or at the IAC of another command that ends it; the end of the
    // input when it is not finished.
    std::size_t SkipSub(std::size_t from) const {
        for (std::size_t j = from; j < In.size(); ++j) {
            if (At(j) != TelnetIac) continue;
            if (j + 1 >= In.size()) break;
            const std::uint8_t c = At(j + 1);
            if (c == TelnetSe) return j + 2;
            if (c != TelnetIac) return j;
            ++j;
        }
        return In.size();
    }

    TResult Run() {
        std::size_t i = 0;
        while (i < In.size()) {
            if (At(i) != TelnetIac) {
                DataByte(At(i++));
                continue;
            }
            if (i + 1 >= In.size()) break;
            const std::uint8_t c = At(i + 1);
            if (c == TelnetIac) {
                Out.Data += static_cast<char>(TelnetIac);
                AfterCr = false;
                i += 2;
            } else if (c == TelnetWill || c == TelnetWont || c == TelnetDo || c == TelnetDont) {
                if (i + 2 >= In.size()) break;
                Answer(c, At(i + 2));
                i += 3;
            } else if (c == TelnetSb) {
                i = SkipSub(i + 2);
            } else {
                i += 2;
            }
        }
        return Out;
    }
};

// Feeds one block from an area of exactly its length; in place or not.
void FeedBlock(TTelnetFilter& filter, std::string_view block, bool inPlace, TResult& out) {
    const auto count = static_cast<std::int32_t>(block.size());
    auto src = std::make_unique<std::uint8_t[]>(block.size());
    std::memcpy(src.get(), block.data(), block.size());
    auto data = inPlace ? nullptr : std::make_unique<std::uint8_t[]>(block.size());
    auto reply = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(TelnetReplyRoom(count)));
    std::uint8_t* dest = inPlace ? src.get() : data.get();
    std::int32_t replyCount = -1;
    const std::int32_t kept = filter.Feed(src.get(), count, dest, reply.get(), replyCount);
    FUZZ_CHECK(kept >= 0 && kept <= count);
    FUZZ_CHECK(replyCount >= 0 && replyCount <= TelnetReplyRoom(count) && replyCount % 3 == 0);
    out.Data.append(reinterpret_cast<const char*>(dest), static_cast<std::size_t>(kept));
    out.Replies.append(reinterpret_cast<const char*>(reply.get()),
                       static_cast<std::size_t>(replyCount));
}

// Block lengths 1 to 8, taken from the input's own bytes.
std::size_t BlockLength(std::string_view input, std::size_t at) {
    return 1 + static_cast<std::uint8_t>(input[at]) % 8;
}

bool SameState(const TTelnetFilter& a, const TTelnetFilter& b) {
    return a.State == b.State && a.Command == b.Command && a.Enter == b.Enter && a.Sga == b.Sga &&
           a.ClientWill == b.ClientWill && a.Answered == b.Answered;
}

void CheckSame(const TResult& got, const TResult& want) {
    FUZZ_CHECK(got.Data == want.Data);
    FUZZ_CHECK(got.Replies == want.Replies);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = FuzzBytes(data, size);
    if (input.empty()) return 0;
    const TResult want = TReference{input, {}}.Run();

    TTelnetFilter whole;
    TResult byWhole;
    FeedBlock(whole, input, false, byWhole);
    CheckSame(byWhole, want);

    TTelnetFilter blocks;
    TResult byBlocks;
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t n = std::min(BlockLength(input, at), input.size() - at);
        FeedBlock(blocks, input.substr(at, n), true, byBlocks);
        at += n;
    }
    CheckSame(byBlocks, want);

    TTelnetFilter bytes;
    TResult byBytes;
    for (std::size_t at = 0; at < input.size(); ++at)
        FeedBlock(bytes, input.substr(at, 1), at % 2 == 0, byBytes);
    CheckSame(byBytes, want);

    FUZZ_CHECK(SameState(whole, blocks) && SameState(whole, bytes));
    return 0;
}
