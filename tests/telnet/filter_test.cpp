// The telnet byte work with no socket: what the filter keeps and answers for
// each received byte string, whole and split at every offset, and what the
// escaper puts on the wire, also when the sends fall short anywhere.
#include "comm/telnet.h"
#include "comm/workers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

struct TFilterCase {
    const char* Name;
    TBytes In;
    TBytes Data;
    TBytes Reply;
};

std::string Show(const TBytes& b) {
    std::string s;
    for (std::uint8_t c : b) s += std::to_string(c) + " ";
    return s;
}

const std::vector<TFilterCase> FilterCases = {
    {"DoubledIacIsOneDataByte", {65, 255, 255, 66}, {65, 255, 66}, {}},
    // Echo, binary and suppress-go-ahead are on from the announcements: a DO
    // of one changes nothing and gets no answer.
    {"DoEchoWhileOnIsNotAnswered", {255, 253, 1}, {}, {}},
    {"DontEchoIsAnsweredWill", {255, 254, 1}, {}, {255, 251, 1}},
    {"DoBinaryWhileOnIsNotAnswered", {255, 253, 0}, {}, {}},
    {"DontBinaryIsAnsweredWill", {255, 254, 0}, {}, {255, 251, 0}},
    // The first DO or DONT of suppress-go-ahead answers its announcement and
    // gets no answer; later ones are answered when they change it.
    {"DoSgaAcceptsTheAnnouncement", {255, 253, 3, 255, 253, 3}, {}, {}},
    {"DontSgaRefusesTheAnnouncement",
     {255, 254, 3, 255, 254, 3, 255, 253, 3, 255, 253, 3},
     {},
     {255, 251, 3}},
    {"DontSgaOnceOnIsAnsweredOnce",
     {255, 253, 3, 255, 254, 3, 255, 254, 3, 255, 253, 3},
     {},
     {255, 252, 3, 255, 251, 3}},
    {"DoOtherOptionIsAnsweredWont", {255, 253, 24}, {}, {255, 252, 24}},
    {"DontOtherOptionIsOffAlready", {255, 254, 31}, {}, {}},
    // The client's own side: binary and suppress-go-ahead are taken, any
    // other option refused, and only a change of the client's word answered.
    {"SyncTermsOffersAreTaken", {255, 251, 3, 255, 251, 0}, {}, {255, 253, 3, 255, 253, 0}},
    {"WillOfOtherOptionIsAnsweredDont", {255, 251, 31}, {}, {255, 254, 31}},
    {"WillEchoIsAnsweredDont", {255, 251, 1}, {}, {255, 254, 1}},
    {"WontBeforeAnyWillIsNotAnswered", {255, 252, 0, 255, 252, 3, 255, 252, 31}, {}, {}},
    {"WontAfterATakenWillIsAnsweredDont",
     {255, 251, 0, 255, 252, 0},
     {},
     {255, 253, 0, 255, 254, 0}},
    {"WontAgreeingToARefusalIsNotAnswered", {255, 251, 31, 255, 252, 31}, {}, {255, 254, 31}},
    // Only a change is answered, and each answer goes once per option.
    {"RepeatedWillsAndWontsAreAnsweredOnce",
     {255, 251, 0, 255, 251, 0, 255, 252, 0, 255, 252, 0, 255, 251, 0, 255, 251, 0},
     {},
     {255, 253, 0, 255, 254, 0}},
    {"RepeatedWillsOfOthersAreRefusedOnce",
     {255, 251, 24, 255, 251, 24, 255, 252, 24, 255, 252, 24, 255, 251, 24},
     {},
     {255, 254, 24}},
    {"SgaTurnedToAndFroIsAnsweredOnceEachWay",
     {255, 253, 3, 255, 254, 3, 255, 253, 3, 255, 254, 3, 255, 253, 3},
     {},
     {255, 252, 3, 255, 251, 3}},
    // The client's suppress-go-ahead and the door's are two options.
    {"BothSidesOfSgaAreApart",
     {255, 253, 3, 255, 251, 3, 255, 252, 3, 255, 254, 3},
     {},
     {255, 253, 3, 255, 254, 3, 255, 252, 3}},
    {"OtherCommandIsDropped", {255, 241, 65}, {65}, {}},
    {"OptionByteOfWillIsNotData", {255, 251, 65, 66}, {66}, {255, 254, 65}},
    {"CommandsAmongData", {72, 255, 253, 1, 105, 255, 253, 24, 33}, {72, 105, 33}, {255, 252, 24}},
    {"EveryDoOfAnOptionOnIsIgnored", {255, 253, 1, 255, 253, 1}, {}, {}},
    {"EveryDoOfAnOptionLackedIsRefused",
     {255, 253, 24, 255, 253, 24},
     {},
     {255, 252, 24, 255, 252, 24}},
    {"ARepeatedDontOfOursIsAnsweredOnce",
     {255, 254, 1, 255, 254, 1, 255, 254, 0, 255, 254, 0},
     {},
     {255, 251, 1, 255, 251, 0}},
    {"DontOfOthersIsNeverAnswered", {255, 254, 24, 255, 254, 24}, {}, {}},
    {"SubnegotiationIsSkippedWhole",
     {65, 255, 250, 24, 0, 'x', 't', 'e', 'r', 'm', 255, 240, 66},
     {65, 66},
     {}},
    {"DoubledIacInsideSubnegotiationIsAParameter",
     {255, 250, 31, 0, 80, 255, 255, 0, 24, 255, 240, 67},
     {67},
     {}},
    {"CommandInsideSubnegotiationEndsIt",
     {255, 250, 24, 1, 255, 253, 24, 68},
     {68},
     {255, 252, 24}},
    {"UnfinishedSubnegotiationKeepsSwallowing", {255, 250, 31, 0, 80, 13, 10}, {}, {}},
    {"CrLfIsOneEnter", {65, 13, 10, 66}, {65, 13, 66}, {}},
    {"CrNulIsOneEnter", {65, 13, 0, 66}, {65, 13, 66}, {}},
    {"LoneLfStaysAKey", {65, 10, 66}, {65, 10, 66}, {}},
    {"LoneNulStays", {0, 65}, {0, 65}, {}},
    {"OnlyTheFirstLfAfterCrGoes", {13, 10, 10}, {13, 10}, {}},
    {"CrCrLf", {13, 13, 10}, {13, 13}, {}},
    {"CommandBetweenCrAndLf", {13, 255, 241, 10}, {13}, {}},
    {"DataIacBetweenCrAndLf", {13, 255, 255, 10}, {13, 255, 10}, {}},
    {"TrailingIacWaits", {65, 255}, {65}, {}},
    {"TrailingDoWaits", {65, 255, 253}, {65}, {}},
};

struct TFed {
    TBytes Data;
    TBytes Reply;
};

void FeedInto(TTelnetFilter& f, const TBytes& block, TFed& out) {
    TBytes data(block.size() + 1);
    TBytes reply(
        static_cast<std::size_t>(TelnetReplyRoom(static_cast<std::int32_t>(block.size()))) + 1);
    std::int32_t replyCount = -1;
    const std::int32_t kept = f.Feed(block.data(), static_cast<std::int32_t>(block.size()),
                                     data.data(), reply.data(), replyCount);
    ASSERT_GE(kept, 0);
    ASSERT_LE(kept, static_cast<std::int32_t>(block.size()));
    ASSERT_GE(replyCount, 0);
    ASSERT_LE(replyCount, TelnetReplyRoom(static_cast<std::int32_t>(block.size())));
    out.Data.insert(out.Data.end(), data.begin(), data.begin() + kept);
    out.Reply.insert(out.Reply.end(), reply.begin(), reply.begin() + replyCount);
}

TEST(TelnetFilter, CasesWholeAndInPlace) {
    for (const TFilterCase& c : FilterCases) {
        TTelnetFilter f;
        TBytes buffer = c.In;
        TBytes reply(
            static_cast<std::size_t>(TelnetReplyRoom(static_cast<std::int32_t>(buffer.size()))));
        std::int32_t replyCount = 0;
        const std::int32_t kept = f.Feed(buffer.data(), static_cast<std::int32_t>(buffer.size()),
                                         buffer.data(), reply.data(), replyCount);
        EXPECT_EQ(Show(TBytes(buffer.begin(), buffer.begin() + kept)), Show(c.Data)) << c.Name;
        EXPECT_EQ(Show(TBytes(reply.begin(), reply.begin() + replyCount)), Show(c.Reply)) << c.Name;
    }
}

TEST(TelnetFilter, CasesSplitAtEveryOffsetAcrossTwoBlocks) {
    for (const TFilterCase& c : FilterCases) {
        for (std::size_t at = 0; at <= c.In.size(); ++at) {
            TTelnetFilter f;
            TFed out;
            FeedInto(f, TBytes(c.In.begin(), c.In.begin() + static_cast<std::ptrdiff_t>(at)), out);
            FeedInto(f, TBytes(c.In.begin() + static_cast<std::ptrdiff_t>(at), c.In.end()), out);
            EXPECT_EQ(Show(out.Data), Show(c.Data)) << c.Name << " split at " << at;
            EXPECT_EQ(Show(out.Reply), Show(c.Reply)) << c.Name << " split at " << at;
        }
    }
}

TEST(TelnetFilter, CasesOneByteAtATime) {
    for (const TFilterCase& c : FilterCases) {
        TTelnetFilter f;
        TFed out;
        for (std::uint8_t b : c.In) FeedInto(f, TBytes{b}, out);
        EXPECT_EQ(Show(out.Data), Show(c.Data)) << c.Name;
        EXPECT_EQ(Show(out.Reply), Show(c.Reply)) << c.Name;
    }
}

// A command cut by the end of a block is finished by the next one, and the
// filter never reads a byte past the block it was given.
TEST(TelnetFilter, UnfinishedCommandIsJoinedNotDropped) {
    TTelnetFilter f;
    TFed out;
    TBytes first = {65, 255, 254, 99}; // 99 lies past the block
    std::int32_t replyCount = 0;
    TBytes data(4);
    TBytes reply(12);
    EXPECT_EQ(f.Feed(first.data(), 3, data.data(), reply.data(), replyCount), 1);
    EXPECT_EQ(replyCount, 0);
    EXPECT_EQ(f.State, TTelnetFilter::TState::Option);
    FeedInto(f, TBytes{1, 66}, out);
    EXPECT_EQ(Show(out.Data), Show({66}));
    EXPECT_EQ(Show(out.Reply), Show({255, 251, 1}));
}

// Clients that answer every answer of the door, and the door's answers to
// them, round by round until nobody has anything to say. The mirror answers
// WILL with DO, DO with WILL, WONT with DONT and DONT with WONT; the
// stubborn one offers again what was refused (DONT with WILL) and mirrors
// the rest. Both start with the answers to the door's announcements and
// their own offers and requests.
TEST(TelnetFilter, ClientsAnsweringEveryAnswerComeToAnEnd) {
    const auto mirror = [](std::uint8_t verb) -> std::uint8_t {
        return verb == TelnetWill   ? TelnetDo
               : verb == TelnetDo   ? TelnetWill
               : verb == TelnetWont ? TelnetDont
                                    : TelnetWont;
    };
    const auto stubborn = [&](std::uint8_t verb) -> std::uint8_t {
        return verb == TelnetDont ? TelnetWill : mirror(verb);
    };
    // It turns binary on its own side on and off, and suppress-go-ahead on
    // the door's off and on: mirrored, those answers would keep turning.
    const TBytes opening = {255, 253, 1,  255, 253, 0, 255, 253, 3,  // to the announcements
                            255, 251, 0,  255, 251, 3, 255, 251, 31, // its own offers
                            255, 253, 24, 255, 254, 1, 255, 252, 0,  // its requests
                            255, 254, 3,  255, 253, 3};
    const TBytes answers = {255, 253, 0, 255, 253, 3, 255, 254, 31, 255, 252, 24,
                            255, 251, 1, 255, 254, 0, 255, 252, 3,  255, 251, 3};
    const struct {
        const char* Name;
        std::function<std::uint8_t(std::uint8_t)> Answer;
        std::vector<TBytes> Rounds; // the door's answers, round by round
    } clients[] = {
        {"mirror", mirror, {answers, {}}},
        {"stubborn", stubborn, {answers, {}}},
    };
    for (const auto& client : clients) {
        TTelnetFilter f;
        TBytes in = opening;
        std::vector<TBytes> rounds;
        for (int round = 0; round < 20 && (round == 0 || !rounds.back().empty()); ++round) {
            TFed out;
            FeedInto(f, in, out);
            EXPECT_TRUE(out.Data.empty()) << client.Name;
            rounds.push_back(out.Reply);
            in.clear();
            for (std::size_t i = 0; i + 2 < out.Reply.size(); i += 3)
                in.insert(in.end(), {255, client.Answer(out.Reply[i + 1]), out.Reply[i + 2]});
        }
        ASSERT_EQ(rounds.size(), client.Rounds.size()) << client.Name;
        for (std::size_t r = 0; r < rounds.size(); ++r)
            EXPECT_EQ(Show(rounds[r]), Show(client.Rounds[r])) << client.Name << " round " << r;
    }
}

TEST(TelnetFilter, CrAndLfInTwoBlocks) {
    TTelnetFilter f;
    TFed out;
    FeedInto(f, TBytes{'H', 'i', 13}, out);
    FeedInto(f, TBytes{10, 'x', 13}, out);
    FeedInto(f, TBytes{0}, out);
    FeedInto(f, TBytes{10}, out);
    EXPECT_EQ(Show(out.Data), Show({'H', 'i', 13, 'x', 13, 10}));
}

TEST(TelnetFilter, EmptyBlockChangesNothing) {
    TTelnetFilter f;
    TFed out;
    FeedInto(f, TBytes{255}, out);
    FeedInto(f, TBytes{}, out);
    FeedInto(f, TBytes{255}, out);
    EXPECT_EQ(Show(out.Data), Show({255}));
}

struct TEscapeCase {
    const char* Name;
    TBytes In;
    TBytes Out;
};

TEST(TelnetEscape, Cases) {
    const std::vector<TEscapeCase> cases = {
        {"Plain", {1, 2, 3}, {1, 2, 3}},
        {"OneIacAmongBytes", {1, 255, 2}, {1, 255, 255, 2}},
        {"OnlyIacs", {255, 255}, {255, 255, 255, 255}},
        {"Empty", {}, {}},
        {"CommandBytesAreNotSpecialAlone", {251, 1, 253, 0}, {251, 1, 253, 0}},
    };
    for (const TEscapeCase& c : cases) {
        TBytes out(2 * c.In.size() + 1, 0xAA);
        const std::int32_t m =
            EscapeOutput(c.In.data(), static_cast<std::int32_t>(c.In.size()), out.data());
        EXPECT_EQ(Show(TBytes(out.begin(), out.begin() + m)), Show(c.Out)) << c.Name;
        EXPECT_EQ(out[static_cast<std::size_t>(m)], 0xAA) << c.Name << ": wrote past its length";
    }
}

TEST(TelnetEscape, FullOutBufferOfIacsIsOneSendOfTwiceItsSize) {
    const TBytes in(static_cast<std::size_t>(CommBufferSize), 255);
    TBytes area(2 * in.size() + 1, 0);
    TTelnetEscaper e;
    std::int32_t start = -1;
    const std::int32_t length =
        e.Prepare(in.data(), static_cast<std::int32_t>(in.size()), area.data(), start);
    EXPECT_EQ(start, 0);
    ASSERT_EQ(length, 65536);
    for (std::int32_t i = 0; i < length; ++i) ASSERT_EQ(area[static_cast<std::size_t>(i)], 255);
    EXPECT_EQ(e.Done(in.data(), static_cast<std::int32_t>(in.size()), length), CommBufferSize);
    EXPECT_FALSE(e.HalfSent());
}

// A writer over a wire that takes only as much as Take says per send:
// the bytes that reach the wire and the queue, as the worker set keeps it.
struct TWire {
    TTelnetEscaper Escaper;
    TBytes Queue;
    TBytes Sent;
    TBytes Area = TBytes(2 * CommBufferSize + 1);

    // One writer pass; returns the source bytes it took out of the queue.
    std::int32_t Pass(std::int32_t Take) {
        std::int32_t start = 0;
        const std::int32_t length = Escaper.Prepare(
            Queue.data(), static_cast<std::int32_t>(Queue.size()), Area.data(), start);
        const std::int32_t s = std::min(std::max(Take, 0), length);
        Sent.insert(Sent.end(), Area.begin() + start, Area.begin() + start + s);
        const std::int32_t k =
            Escaper.Done(Queue.data(), static_cast<std::int32_t>(Queue.size()), Take < 0 ? -1 : s);
        Queue.erase(Queue.begin(), Queue.begin() + k);
        return k;
    }
};

TBytes Escaped(const TBytes& in) {
    TBytes out(2 * in.size());
    out.resize(static_cast<std::size_t>(
        EscapeOutput(in.data(), static_cast<std::int32_t>(in.size()), out.data())));
    return out;
}

// Does a send of the first Count escaped bytes end between the two bytes of
// a doubled 255?
bool CutsInsideAPair(const TBytes& Src, std::size_t Count) {
    std::size_t pos = 0;
    for (std::uint8_t b : Src) {
        const std::size_t len = b == 255 ? 2 : 1;
        if (Count > pos && Count < pos + len) return true;
        pos += len;
    }
    return false;
}

TEST(TelnetEscaper, ShortSendAtEveryOffsetSendsEachByteOnce) {
    const std::vector<TBytes> sources = {
        {1, 255, 2}, {255}, {255, 255, 255}, {65, 255}, {255, 66, 255, 255, 67}};
    for (const TBytes& src : sources) {
        const TBytes want = Escaped(src);
        for (std::size_t first = 0; first <= want.size(); ++first) {
            TWire w;
            w.Queue = src;
            w.Pass(static_cast<std::int32_t>(first));
            EXPECT_EQ(w.Escaper.HalfSent(), CutsInsideAPair(src, first))
                << Show(src) << " first send " << first;
            for (int pass = 0; pass < 10 && !w.Queue.empty(); ++pass) w.Pass(1 << 20);
            EXPECT_TRUE(w.Queue.empty()) << Show(src) << " first send " << first;
            EXPECT_EQ(Show(w.Sent), Show(want)) << Show(src) << " first send " << first;
        }
    }
}

TEST(TelnetEscaper, OneByteSendsAndFailedSends) {
    const TBytes src = {255, 1, 255, 255, 2};
    TWire w;
    w.Queue = src;
    for (int pass = 0; pass < 100 && !w.Queue.empty(); ++pass) {
        w.Pass(-1); // a failed send moves nothing
        w.Pass(0);
        w.Pass(1);
    }
    EXPECT_TRUE(w.Queue.empty());
    EXPECT_EQ(Show(w.Sent), Show(Escaped(src)));
}

// Bytes queued after a short send join the queue behind what is left.
TEST(TelnetEscaper, NewBytesQueuedBehindAHalfSentPair) {
    TWire w;
    w.Queue = {65, 255};
    w.Pass(2); // 65 and the first half of the pair
    ASSERT_TRUE(w.Escaper.HalfSent());
    ASSERT_EQ(w.Queue.size(), 1u);
    w.Queue.push_back(255);
    w.Queue.push_back(66);
    w.Pass(1 << 20);
    EXPECT_TRUE(w.Queue.empty());
    EXPECT_EQ(Show(w.Sent), Show({65, 255, 255, 255, 255, 66}));
}

// A purged queue leaves the caller with half a pair; the lone 255 that
// finishes it goes first, so the caller is never left inside a command.
TEST(TelnetEscaper, PurgedQueueAfterAHalfSentPair) {
    TWire w;
    w.Queue = {255};
    w.Pass(1);
    ASSERT_TRUE(w.Escaper.HalfSent());
    w.Queue = {65, 66};
    w.Pass(1); // only the lone 255 goes
    EXPECT_EQ(w.Queue.size(), 2u);
    EXPECT_FALSE(w.Escaper.HalfSent());
    w.Pass(1 << 20);
    EXPECT_EQ(Show(w.Sent), Show({255, 255, 65, 66}));
}

// An answer that must go while a pair is half out: the missing 255 goes
// first, and the writer's next send does not repeat it.
TEST(TelnetEscaper, AnswerAfterAHalfSentPair) {
    TWire w;
    w.Queue = {255, 67};
    w.Pass(1);
    ASSERT_TRUE(w.Escaper.HalfSent());
    w.Sent.push_back(255);
    w.Escaper.PairCompleted();
    for (std::uint8_t b : {255, 251, 1}) w.Sent.push_back(b);
    EXPECT_FALSE(w.Escaper.HalfSent());
    w.Pass(1 << 20);
    EXPECT_TRUE(w.Queue.empty());
    EXPECT_EQ(Show(w.Sent), Show({255, 255, 255, 251, 1, 67}));

    // The same when the queued pair was the last byte: nothing is left to
    // send, and the byte still leaves the queue.
    TWire last;
    last.Queue = {255};
    last.Pass(1);
    last.Escaper.PairCompleted();
    EXPECT_EQ(last.Pass(1 << 20), 1);
    EXPECT_TRUE(last.Queue.empty());
    EXPECT_EQ(Show(last.Sent), Show({255}));
}

} // namespace
