// The zavrin program with a telnet caller, started the way a BBS starts it:
// the accepted loopback socket inherited and named in DOOR32.SYS. The test
// plays the caller byte for byte and then, as the BBS, uses the socket again.
#include "telnettest.h"

namespace {

const std::string& Announce = TelnetAnnouncements;
// A title with colours, a line end and a byte 255 (which the caller gets
// doubled).
const std::string Title = "\x1b[1;33mTHE MAGIC ZAVRIN\x1b[0m\r\nAsk \xff now\r\n";
const std::string Answer = "`0EThe stars say yes.";

// Everything up to the question prompt, where the door waits for keys.
const std::string UpToPrompt = DoorStartBytes + DoorClear + Title + "\x1b[14;25H" +
                               "\x1b[1;36;40mYour question for the zavrin: \x1b[1;33;40m\n\r" +
                               "\x1b[15;1H: ";
// After the question: the answer, centred at column (80 - 18) / 2, and the
// pause prompt, where the door waits for a key.
const std::string AnswerAndPause =
    "\x1b[17;11H\x1b[1;32;40mThe Zavrin has consulted the powers that be and says: \n\r"
    "\x1b[19;31H\x1b[1;35;40m\x1b[1;33;40mThe stars say yes.\x1b[1;31;40m\n\r"
    "\x1b[21;21HPress any key to return to the BBS...";
const std::string Back = "BACK AT THE BBS\r\n";

// One move of the caller: the bytes sent (or a hang-up), then the data the
// door sends until it waits again.
struct TStep {
    std::string Send;
    std::string Expect;
    bool HangUp = false;
};

class TelnetGame : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir.Write("ANSWERS.DAT", Answer + "\r\n");
        Dir.Write("ZAVRIN.ANS", Title);
        Conn.Open();
    }
    void TearDown() override {
        if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
    void StartDoor(int Minutes = 60) {
        const std::string drop =
            Dir.Write("DOOR32.SYS", Door32Sys(Conn.Server, "Ann Caller", Minutes));
        Pid = StartProgram(ZAVRIN_BIN, Dir.Path, {"/D" + drop});
        ASSERT_GT(Pid, 0);
    }
    // Plays the steps, waits for the door's end and then writes on the socket
    // as the BBS: the caller must get that line after the door's last byte.
    void Play(const std::vector<TStep>& Steps) {
        std::string expected;
        for (const TStep& step : Steps) {
            if (step.HangUp) {
                shutdown(Conn.Client, SHUT_WR);
            } else if (!step.Send.empty()) {
                SendAll(Conn.Client, step.Send);
            }
            expected += step.Expect;
            ASSERT_TRUE(Caller.ReadData(Conn.Client, expected.size()))
                << "got " << Visible(Caller.Data) << "\nwant " << Visible(expected);
        }
        EXPECT_EQ(WaitExit(Pid), 0) << Dir.Read("door.log");
        Pid = -1;
        SendAll(Conn.Server, Back);
        ASSERT_TRUE(Caller.ReadDataUntil(Conn.Client, Back)) << Visible(Caller.Data);
        EXPECT_EQ(Visible(Caller.Data), Visible(expected + Back));
        ExpectedData = expected;
    }

    TTempDir Dir;
    TConnection Conn;
    TCallerStream Caller;
    pid_t Pid = -1;
    std::string ExpectedData;
};

TEST_F(TelnetGame, WholeGameByteForByte) {
    StartDoor();
    Play({{"", UpToPrompt}, {"Hi?\r", "Hi?\r\n" + AnswerAndPause}, {"x", DoorEnd}});
    EXPECT_EQ(Visible(Caller.Raw), Visible(Announce + Escape(ExpectedData) + Back));
    // The key was the door's; nothing the caller sent is left for the BBS.
    EXPECT_FALSE(Readable(Conn.Server));
}

// A caller whose terminal speaks UTF-8 says so in its report: the title's
// CP437 bytes reach it as UTF-8 (the 255 as the blank it shows, so nothing
// is doubled) and what it types in UTF-8 is echoed as it was typed.
TEST_F(TelnetGame, Utf8CallerByteForByte) {
    const std::string asked = "\x1b[0;37m" + DoorAsk;
    std::string shown = UpToPrompt.substr(asked.size());
    shown.replace(shown.find(Title), Title.size(),
                  "\x1b[1;33mTHE MAGIC ZAVRIN\x1b[0m\r\nAsk   now\r\n");
    StartDoor();
    Play({{"", asked},
          {Utf8Report, shown},
          {"\xc3\xa9\xe2\x95\x94?\r", "\xc3\xa9\xe2\x95\x94?\r\n" + AnswerAndPause},
          {"x", DoorEnd}});
    EXPECT_EQ(Visible(Caller.Raw), Visible(Announce + ExpectedData + Back));
}

struct TGameCase {
    const char* Name;
    std::vector<TStep> Steps;
    // The answers to the caller's own options, after the announcement.
    std::vector<std::string> Answers;
};

TEST_F(TelnetGame, CallersEnterKeysAndOptions) {
    const std::string& end = DoorEnd;
    const std::vector<TGameCase> cases = {
        {"CrLf", {{"", UpToPrompt}, {"Hi?\r\n", "Hi?\r\n" + AnswerAndPause}, {"\r\n", end}}, {}},
        {"CrNul",
         {{"", UpToPrompt},
          {std::string("Hi?\r\0", 5), "Hi?\r\n" + AnswerAndPause},
          {std::string("\r\0", 2), end}},
         {}},
        {"EmptyQuestionAsksAgain",
         {{"", UpToPrompt},
          {"\r\n", "\r\n\x1b[15;1H: "},
          {"Q\r\n", "Q\r\n" + AnswerAndPause},
          {"\r\n", end}},
         {}},
        {"TypedIac",
         {{"", UpToPrompt},
          {"A\xff\xff"
           "B\r\n",
           "A\xff"
           "B\r\n" +
               AnswerAndPause},
          {"x", end}},
         {}},
        // The report after the door stopped waiting for it: CP437, and the
        // report is not typed into the question.
        {"LateReport",
         {{"", UpToPrompt}, {Utf8Report + "Hi?\r\n", "Hi?\r\n" + AnswerAndPause}, {"x", end}},
         {}},
        {"LoneLfIsEchoedNotStored",
         {{"", UpToPrompt}, {"A\nB\r", "A\nB\r\n" + AnswerAndPause}, {"x", end}},
         {}},
        {"OptionsAreAnswered",
         {{"", UpToPrompt},
          {Bytes({255, 253, 1,   255, 253, 0,  255, 253, 24,  255, 251,
                  31,  255, 250, 31,  0,   80, 0,   24,  255, 240}) +
               "Hi?\r\n",
           "Hi?\r\n" + AnswerAndPause},
          {"x", end}},
         // Echo and binary are on from the announcements: only the option
         // the door lacks and the window size the client offers get an
         // answer, both refused.
         {Bytes({255, 252, 24}), Bytes({255, 254, 31})}},
    };
    for (const TGameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        Conn.Reset();
        Conn.Open();
        Caller = TCallerStream{};
        StartDoor();
        Play(c.Steps);
        ASSERT_GE(Caller.Raw.size(), Announce.size());
        EXPECT_EQ(Visible(Caller.Raw.substr(0, Announce.size())), Visible(Announce));
        std::vector<std::string> commands = {Announce.substr(0, 3), Announce.substr(3, 3),
                                             Announce.substr(6)};
        commands.insert(commands.end(), c.Answers.begin(), c.Answers.end());
        EXPECT_EQ(Caller.Commands, commands);
        if (c.Answers.empty()) {
            EXPECT_EQ(Visible(Caller.Raw), Visible(Announce + Escape(ExpectedData) + Back));
        }
        EXPECT_FALSE(Readable(Conn.Server));
    }
}

// A caller who hangs up (here by closing the sending side, so the same
// connection still shows that the door left it open) ends each wait at once.
TEST_F(TelnetGame, HangUps) {
    const std::string& end = DoorEnd;
    const std::vector<TGameCase> cases = {
        // The lost connection reads as a key 0, echoed; the game runs on.
        {"WhileTheQuestionIsAsked",
         {{"", UpToPrompt}, {"", std::string("\0\n", 2) + AnswerAndPause + end, true}},
         {}},
        {"WhileThePauseWaits",
         {{"", UpToPrompt}, {"Hi?\r\n", "Hi?\r\n" + AnswerAndPause}, {"", end, true}},
         {}},
    };
    for (const TGameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        Conn.Reset();
        Conn.Open();
        Caller = TCallerStream{};
        StartDoor();
        Play(c.Steps);
    }
}

// Hung up right after the question, while the answer is being shown: how
// much of the line the door still reads depends on when it sees the
// carrier go, but the game runs through to its end without waiting.
TEST_F(TelnetGame, HangUpWhileTheAnswerIsShown) {
    StartDoor();
    ASSERT_TRUE(Caller.ReadData(Conn.Client, UpToPrompt.size()));
    SendAll(Conn.Client, "Hi?\r");
    shutdown(Conn.Client, SHUT_WR);
    EXPECT_EQ(WaitExit(Pid), 0) << Dir.Read("door.log");
    Pid = -1;
    SendAll(Conn.Server, Back);
    ASSERT_TRUE(Caller.ReadDataUntil(Conn.Client, Back));
    EXPECT_EQ(Caller.Data.rfind(UpToPrompt + "H", 0), 0u) << Visible(Caller.Data);
    EXPECT_NE(Caller.Data.find("The stars say yes."), std::string::npos);
    const std::string tail = "Press any key to return to the BBS..." + DoorEnd + Back;
    ASSERT_GE(Caller.Data.size(), tail.size());
    EXPECT_EQ(Visible(Caller.Data.substr(Caller.Data.size() - tail.size())), Visible(tail));
}

// A caller who is gone for good: the door's later sends fail, and must not
// end it by SIGPIPE or make it wait.
TEST_F(TelnetGame, CallerGoneForGood) {
    StartDoor();
    ASSERT_TRUE(Caller.ReadData(Conn.Client, UpToPrompt.size()));
    const linger hard{1, 0};
    setsockopt(Conn.Client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(Conn.Client);
    Conn.Client = -1;
    EXPECT_EQ(WaitExit(Pid), 0) << Dir.Read("door.log");
    Pid = -1;
}

} // namespace
