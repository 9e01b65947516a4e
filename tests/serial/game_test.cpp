// The zavrin program with a caller on a serial line, started the way a BBS
// starts it: the slave of a pseudo-terminal inherited as the COM device and
// named in DOOR.SYS, the test playing the caller on the master.
#include "pty.h"
#include "support/door_ask.h"
#include "support/files.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string Esc = "\x1b";

// The title screen: colour, CP437 frame bytes and two bytes 255, which a
// serial line passes as they are.
const std::string TitleScreen =
    Esc + "[1;33m\xc9\xcd\xcd\xbb\r\n\xba Zavrin \xff\xff \xba\r\n\xc8\xcd\xcd\xbc" + Esc + "[0m";

class SerialGame : public ::testing::Test {
  protected:
    TPty Pty;
    TTempDir Temp{"serial"};
    const fs::path& Dir = Temp.Path;
    pid_t Pid = -1;

    void SetUp() override {
        ASSERT_TRUE(Pty.Ok());
        std::ofstream(Dir / "ANSWERS.DAT", std::ios::binary) << "`0EThe stars say yes.\r\n";
        std::ofstream(Dir / "ZAVRIN.ANS", std::ios::binary) << TitleScreen;
        std::ofstream doorSys(Dir / "DOOR.SYS", std::ios::binary);
        const std::vector<std::string> lines = {"COM" + std::to_string(Pty.Slave) + ":",
                                                "38400",
                                                "",
                                                "1",
                                                "",
                                                "",
                                                "",
                                                "",
                                                "",
                                                "Ann Smith",
                                                "Testville",
                                                "",
                                                "",
                                                "",
                                                "100",
                                                "",
                                                "",
                                                "",
                                                "60",
                                                "GR"};
        for (const std::string& line : lines) doorSys << line << "\r\n";
    }
    void TearDown() override {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }

    // The door, in Dir, with no keyboard and no terminal for the sysop.
    void StartDoor() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, Dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "screen.out", O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string program = ZAVRIN_BIN;
        const std::string dropFile = "/D" + (Dir / "DOOR.SYS").string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(dropFile.c_str()),
                        nullptr};
        const int rc = posix_spawn(&Pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << "cannot start " << program;
    }

    // The door's exit status; -1 if it has not ended within the deadline,
    // which only keeps a broken build from hanging.
    int WaitForExit() {
        for (int i = 0; i < 6000; ++i) {
            int status = 0;
            const pid_t r = waitpid(Pid, &status, WNOHANG);
            if (r == Pid) {
                Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::string ScreenOut() {
        std::ifstream in(Dir / "screen.out", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// What the caller sees up to the question prompt.
std::string UpToTheQuestion() {
    return Esc + "[0;37m" +                         // start-up, to the port
           DoorAsk + DoorAskClear +                 // no answer: CP437 after 500 ms
           Esc + "[0;37m" +                         // start-up, to both sides
           Esc + "[2J" + Esc + "[H" + TitleScreen + // the title screen, byte for byte
           Esc + "[14;25H" + Esc + "[1;36;40mYour question for the zavrin: " + Esc +
           "[1;33;40m\n\r" + Esc + "[15;1H: ";
}

TEST_F(SerialGame, PlaysAWholeGameAsTheCallerSeesIt) {
    const termios before = Pty.SlaveTermios();
    const int flags = fcntl(Pty.Slave, F_GETFL);
    StartDoor();

    std::string seen = Pty.ReceiveUntil(Esc + "[15;1H: ");
    ASSERT_EQ(seen, UpToTheQuestion());

    // The question carries a byte 255: echoed once, as it is.
    const std::string question = "Will I win\xff?";
    Pty.Send(question + "\r");
    const std::string prompt = "Press any key to return to the BBS...";
    seen = Pty.ReceiveUntil(prompt);
    // "`0EThe stars say yes." shows 18 characters: column 31.
    EXPECT_EQ(seen, question + "\r\n" + Esc + "[17;11H" + Esc +
                        "[1;32;40mThe Zavrin has consulted the powers that be and says: \n\r" +
                        Esc + "[19;31H" + Esc + "[1;35;40m" + Esc + "[1;33;40mThe stars say yes." +
                        Esc + "[1;31;40m\n\r" + Esc + "[21;21H" + prompt);

    Pty.Send("x");
    EXPECT_EQ(WaitForExit(), 0) << ScreenOut();
    // The pause ends with a line end, then plain colours for the BBS: the
    // last things the door sends, and nothing may follow them.
    std::string tail;
    Pty.Receive(tail, 7, "", 1000);
    EXPECT_EQ(tail, "\n\r" + Esc + "[0m");

    // The BBS gets its line back as it handed it over.
    EXPECT_EQ(TermiosText(Pty.SlaveTermios()), TermiosText(before));
    EXPECT_EQ(fcntl(Pty.Slave, F_GETFL), flags);
    ASSERT_EQ(write(Pty.Slave, "BBS", 3), 3);
    std::string back;
    ASSERT_TRUE(Pty.Receive(back, 3));
    EXPECT_EQ(back, "BBS");
}

TEST_F(SerialGame, CallerWhoHangsUpDuringTheQuestionEndsTheGame) {
    StartDoor();
    ASSERT_EQ(Pty.ReceiveUntil(Esc + "[15;1H: "), UpToTheQuestion());
    Pty.Send("Will");
    std::string echo;
    ASSERT_TRUE(Pty.Receive(echo, 4));
    EXPECT_EQ(echo, "Will");
    Pty.CloseMaster();
    EXPECT_EQ(WaitForExit(), 0) << ScreenOut();
}

} // namespace
