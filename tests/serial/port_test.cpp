// The serial port kind over a real pseudo-terminal: the slave is the COM
// device, the master plays the caller.
#include "comm/kind.h"
#include "comm/serial.h"

#include "pty.h"
#include "support/files.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A byte sequence in which a lost, doubled or swapped byte shows.
std::string Pattern(std::size_t Count, std::uint32_t Seed) {
    std::string s(Count, '\0');
    for (std::size_t i = 0; i < Count; ++i) {
        s[i] = static_cast<char>(((i + Seed) * 2654435761u) >> 13);
    }
    return s;
}

class SerialPort : public ::testing::Test {
  protected:
    TPty Pty;
    TCommPort* Port = nullptr;
    // Stands in for /dev where a test links COM ports to the pseudo-terminal.
    TTempDir DeviceDir{"serial"};
    const fs::path& Devices = DeviceDir.Path;

    void SetUp() override {
        ASSERT_TRUE(Pty.Ok());
        SerialInit();
        CommInit();
        CommCreate(1);
        Port = CommPort;
        ASSERT_NE(Port, nullptr);
    }
    void TearDown() override {
        CommInit();
        SerialSetDeviceBase("/dev/ttyS");
    }

    // The BBS's way: the port attaches to the open slave and must leave it.
    void Attach() {
        CommSetDontClose(true);
        CommOpenQuick(Pty.Slave);
        ASSERT_TRUE(Port->OpenOk());
    }
    // COM1 becomes the pseudo-terminal: a folder with ttyS0 linked to the
    // slave takes the place of /dev.
    void LinkCom1() {
        fs::create_symlink(Pty.SlaveName, Devices / "ttyS0");
        SerialSetDeviceBase((Devices / "ttyS").string());
    }
    // The whole worker set runs: only then does OutBuffer take a full load.
    bool WorkersRunning() { return Port->ReadyToSend(32768); }

    std::string Take(std::int32_t Count) {
        std::string got(static_cast<std::size_t>(Count), '\0');
        std::int32_t read = 0;
        Port->ReadBlock(got.data(), Count, read);
        got.resize(static_cast<std::size_t>(std::max(read, 0)));
        return got;
    }
};

TEST(SerialDevice, ComNumbersMapToTtySDevices) {
    EXPECT_EQ(SerialDeviceName(1), "/dev/ttyS0");
    EXPECT_EQ(SerialDeviceName(2), "/dev/ttyS1");
    EXPECT_EQ(SerialDeviceName(12), "/dev/ttyS11");
    EXPECT_EQ(SerialDeviceName(255), "/dev/ttyS254");
    EXPECT_EQ(SerialDeviceName(0), "");
}

TEST_F(SerialPort, OpenPortOpensTheComDeviceAndCloseClosesIt) {
    LinkCom1();
    ASSERT_TRUE(Port->OpenPort(1));
    EXPECT_TRUE(Port->OpenOk());
    const int fd = Port->GetHandle();
    ASSERT_GE(fd, 0);
    EXPECT_NE(fd, Pty.Slave);
    struct stat opened {};
    struct stat slave {};
    ASSERT_EQ(fstat(fd, &opened), 0);
    ASSERT_EQ(fstat(Pty.Slave, &slave), 0);
    EXPECT_EQ(opened.st_rdev, slave.st_rdev);

    Pty.Send("hi");
    ASSERT_TRUE(WaitUntil([&] { return Port->CharAvail(); }));
    EXPECT_EQ(Take(2), "hi");

    Port->Close();
    EXPECT_EQ(Port->GetHandle(), -1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_FALSE(WorkersRunning());
}

TEST_F(SerialPort, MissingDeviceFailsAndTheWorkersKeepRunning) {
    LinkCom1();
    EXPECT_FALSE(Port->OpenPort(2));
    EXPECT_FALSE(Port->OpenOk());
    EXPECT_EQ(Port->GetHandle(), -1);
    EXPECT_TRUE(WorkersRunning());
    EXPECT_FALSE(Port->Carrier());
    // Bytes queued for no device stay queued; nothing spins or crashes.
    EXPECT_TRUE(Port->SendChar('x'));
}

TEST_F(SerialPort, Com0DoesNotExist) {
    LinkCom1();
    fs::create_symlink(Pty.SlaveName, Devices / "ttyS-1");
    EXPECT_FALSE(Port->OpenPort(0));
    EXPECT_FALSE(Port->OpenOk());
    EXPECT_TRUE(WorkersRunning());

    // ResumePort with Reopen asks for COM0 too.
    Port->PausePort(false);
    Port->ResumePort(true);
    EXPECT_FALSE(Port->OpenOk());
    EXPECT_EQ(Port->GetHandle(), -1);
}

TEST_F(SerialPort, OpenWithLineHandsParityBeforeDataBitsToSetLine) {
    LinkCom1();
    ASSERT_TRUE(Port->OpenWithLine(1, 19200, 7, 'O', 2));
    EXPECT_TRUE(Port->OpenOk());
    const termios t = Pty.SlaveTermios();
    EXPECT_NE(t.c_cflag & PARODD, 0u);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(Port->GetSpeed(), 19200);
    Port->Close();

    EXPECT_FALSE(Port->OpenWithLine(0, 19200, 8, 'N', 1));
    EXPECT_FALSE(Port->OpenOk());
}

struct TLineCase {
    std::uint8_t DataBits;
    char Parity;
    std::uint8_t StopBits;
    tcflag_t Size;
    tcflag_t ParityBits;
    bool TwoStopBits;
};

// Data bits other than 5, 7 and 8 become 8; parity other than upper-case
// E, M, N, O and S becomes none; stop bits above 2 become 1.
const TLineCase LineCases[] = {
    {5, 'N', 1, CS5, 0, false},
    {6, 'N', 1, CS8, 0, false},
    {7, 'N', 1, CS7, 0, false},
    {8, 'N', 1, CS8, 0, false},
    {9, 'N', 1, CS8, 0, false},
    {0, 'N', 1, CS8, 0, false},
    {8, 'O', 1, CS8, PARENB | PARODD, false},
    {8, 'E', 1, CS8, PARENB, false},
    {8, 'M', 1, CS8, PARENB | PARODD | CMSPAR, false},
    {8, 'S', 1, CS8, PARENB | CMSPAR, false},
    {8, 'o', 1, CS8, 0, false},
    {8, 'e', 1, CS8, 0, false},
    {8, 'm', 1, CS8, 0, false},
    {8, 's', 1, CS8, 0, false},
    {8, 'n', 1, CS8, 0, false},
    {8, 'X', 1, CS8, 0, false},
    {7, 'E', 0, CS7, PARENB, false},
    {7, 'E', 2, CS7, PARENB, true},
    {7, 'E', 3, CS7, PARENB, false},
    {5, 'S', 2, CS5, PARENB | CMSPAR, true},
};

constexpr tcflag_t FormatBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

TEST(SerialLine, FormatReplacesOnlyTheLineFormatBits) {
    for (const tcflag_t before : {tcflag_t{0}, FormatBits}) {
        const tcflag_t other = CREAD | CLOCAL | HUPCL | CRTSCTS | B9600;
        for (const TLineCase& c : LineCases) {
            SCOPED_TRACE(testing::Message() << int(c.DataBits) << " " << c.Parity << " "
                                            << int(c.StopBits) << " from " << before);
            const tcflag_t got = SerialLineFormat(before | other, c.Parity, c.DataBits, c.StopBits);
            EXPECT_EQ(got & CSIZE, c.Size);
            EXPECT_EQ(got & (PARENB | PARODD | CMSPAR), c.ParityBits);
            EXPECT_EQ((got & CSTOPB) != 0, c.TwoStopBits);
            EXPECT_EQ(got & ~FormatBits, other);
        }
    }
}

// A pseudo-terminal always keeps 8 data bits and no parity enable, so of
// the format it shows the stop bits and the odd and stick parity bits.
TEST_F(SerialPort, SetLineReachesTheDevice) {
    Attach();
    constexpr tcflag_t kept = PARODD | CMSPAR | CSTOPB;
    for (const TLineCase& c : LineCases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.DataBits) << " " << c.Parity << " " << int(c.StopBits));
        // Start from the opposite of what is expected, so each bit has to move.
        termios t = Pty.SlaveTermios();
        const tcflag_t want = (c.ParityBits | (c.TwoStopBits ? CSTOPB : 0)) & kept;
        t.c_cflag = (t.c_cflag & ~kept) | (~want & kept);
        ASSERT_EQ(tcsetattr(Pty.Slave, TCSANOW, &t), 0);

        Port->SetLine(38400, c.Parity, c.DataBits, c.StopBits);
        const termios after = Pty.SlaveTermios();
        EXPECT_EQ(after.c_cflag & kept, want);
        EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B38400));
        EXPECT_EQ(cfgetispeed(&after), static_cast<speed_t>(B38400));
    }
}

TEST_F(SerialPort, SpeedsWithoutACodeLeaveTheSpeed) {
    Attach();
    Port->SetLine(19200, 'N', 8, 1);
    EXPECT_EQ(Port->GetSpeed(), 19200);
    for (const std::int32_t speed : {14400, 0, -9600, 1}) {
        SCOPED_TRACE(speed);
        Port->SetLine(speed, 'N', 8, 1);
        EXPECT_EQ(Port->GetSpeed(), 19200);
    }
    Port->SetLine(115200, 'N', 8, 1);
    EXPECT_EQ(Port->GetSpeed(), 115200);
}

TEST_F(SerialPort, GetSpeedIsZeroWhenTheRequestFails) {
    EXPECT_EQ(Port->GetSpeed(), 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    CommSetDontClose(true);
    CommOpenQuick(pair[0]);
    EXPECT_EQ(Port->GetSpeed(), 0);
    CommInit();
    close(pair[0]);
    close(pair[1]);
}

struct TFlowCase {
    bool SoftwareOut;
    bool SoftwareIn;
    bool Hardware;
    bool Xon;
};

TEST_F(SerialPort, SetFlowControlChoosesXonXoffOrRtsCts) {
    Attach();
    const TFlowCase cases[] = {
        {true, false, false, true},  {false, true, false, true},   {true, true, true, true},
        {false, false, true, false}, {false, false, false, false},
    };
    for (const TFlowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.SoftwareOut << c.SoftwareIn << c.Hardware);
        // The opposite choice beforehand, plus bits that must stay.
        termios t = Pty.SlaveTermios();
        t.c_iflag |= IXANY;
        if (c.Xon) {
            t.c_iflag &= ~(IXON | IXOFF);
            t.c_cflag |= CRTSCTS;
        } else {
            t.c_iflag |= IXON | IXOFF;
            t.c_cflag &= ~CRTSCTS;
        }
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 7;
        t.c_cc[VSTART] = 1;
        t.c_cc[VSTOP] = 2;
        ASSERT_EQ(tcsetattr(Pty.Slave, TCSANOW, &t), 0);

        Port->SetFlowControl(c.SoftwareOut, c.SoftwareIn, c.Hardware);
        const termios after = Pty.SlaveTermios();
        EXPECT_EQ(after.c_iflag & (IXON | IXOFF), c.Xon ? (IXON | IXOFF) : 0u);
        // XON/XOFF leaves RTS/CTS as it was; RTS/CTS turns XON/XOFF off.
        EXPECT_NE(after.c_cflag & CRTSCTS, 0u);
        EXPECT_NE(after.c_iflag & IXANY, 0u);
        EXPECT_EQ(after.c_cc[VSTART], 0x11);
        EXPECT_EQ(after.c_cc[VSTOP], 0x13);
        EXPECT_EQ(after.c_cc[VMIN], 1);
        EXPECT_EQ(after.c_cc[VTIME], 0);
    }
}

TEST_F(SerialPort, BytesPassUnchangedBothWays) {
    Attach();
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string bulk = all + Pattern(20000, 3);
    std::int32_t sent = 0;
    Port->SendBlock(bulk.data(), static_cast<std::int32_t>(bulk.size()), sent);
    ASSERT_EQ(sent, static_cast<std::int32_t>(bulk.size()));
    std::string got;
    ASSERT_TRUE(Pty.Receive(got, bulk.size()));
    EXPECT_EQ(got, bulk);

    Pty.Send(all);
    ASSERT_TRUE(WaitUntil([&] { return Port->CharAvail(); }));
    EXPECT_EQ(Take(256), all);
    EXPECT_TRUE(Port->Carrier());
}

TEST_F(SerialPort, ReaderPassMovesAtMost1024Bytes) {
    Attach();
    const std::string bytes = Pattern(3000, 5);
    Pty.Send(bytes);
    ASSERT_TRUE(WaitUntil([&] { return Pty.SlaveWaiting() == 3000; }));

    // One wake-up, one pass: nothing else posts the reader's event.
    static_cast<void>(Port->CharAvail());
    ASSERT_TRUE(WaitUntil([&] { return Pty.SlaveWaiting() < 3000; }));
    EXPECT_EQ(Pty.SlaveWaiting(), 3000 - 1024);
    EXPECT_EQ(Take(1024), bytes.substr(0, 1024));

    // The rest follows on later wake-ups.
    EXPECT_EQ(Take(3000 - 1024), bytes.substr(1024));
    EXPECT_EQ(Pty.SlaveWaiting(), 0);
}

TEST_F(SerialPort, CarrierLastsUntilTheCallerHangsUp) {
    EXPECT_FALSE(Port->Carrier());
    Attach();
    std::uint8_t line = 9;
    std::uint8_t modem = 0;
    EXPECT_TRUE(Port->Carrier());
    Port->GetModemStatus(line, modem);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(modem, 136);

    Pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return !Port->Carrier(); }));
    Port->GetModemStatus(line, modem);
    EXPECT_EQ(modem, 8);

    // Every wait ends at once; writes to the dead line fail quietly.
    EXPECT_EQ(Port->GetChar(), 0);
    EXPECT_FALSE(Port->CharAvail());
    const std::string bytes = Pattern(40000, 7);
    std::int32_t sent = 0;
    Port->SendBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()), sent);
    EXPECT_EQ(sent, 32768);
    Port->FlushOutput(nullptr);
    CommDone();
    EXPECT_NE(fcntl(Pty.Slave, F_GETFD), -1);
}

TEST_F(SerialPort, HandedOverDescriptorIsLeftAsItWas) {
    const termios before = Pty.SlaveTermios();
    const int flags = fcntl(Pty.Slave, F_GETFL);
    Attach();
    EXPECT_EQ(Port->GetHandle(), Pty.Slave);
    CommSendString("out");
    std::string got;
    ASSERT_TRUE(Pty.Receive(got, 3));
    EXPECT_EQ(got, "out");
    Pty.Send("in");
    ASSERT_TRUE(WaitUntil([&] { return Port->CharAvail(); }));
    EXPECT_EQ(Take(2), "in");

    // Close leaves a handle that belongs to the BBS, and its workers, alone.
    Port->Close();
    EXPECT_EQ(Port->GetHandle(), Pty.Slave);
    EXPECT_TRUE(WorkersRunning());

    CommDone();
    EXPECT_NE(fcntl(Pty.Slave, F_GETFD), -1);
    EXPECT_EQ(fcntl(Pty.Slave, F_GETFL), flags);
    EXPECT_EQ(TermiosText(Pty.SlaveTermios()), TermiosText(before));
    ASSERT_EQ(write(Pty.Slave, "still", 5), 5);
    got.clear();
    ASSERT_TRUE(Pty.Receive(got, 5));
    EXPECT_EQ(got, "still");
}

bool Writable(int Fd) {
    pollfd p{Fd, POLLOUT, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

// A caller that stops reading fills the line; the writer must not block in
// the device, or ending the session would wait for the caller forever.
TEST_F(SerialPort, CallerThatStopsReadingDoesNotHoldUpTheEnd) {
    Attach();
    // A full buffer at once makes the writer's first pass larger than the
    // room a pseudo-terminal has; top-ups follow until the line is full.
    const std::string bytes = Pattern(1 << 22, 11);
    std::int32_t first = 0;
    Port->SendBlock(bytes.data(), 32768, first);
    ASSERT_EQ(first, 32768);
    std::size_t queued = 32768;
    ASSERT_TRUE(WaitUntil([&] {
        if (Port->ReadyToSend(4096) && queued + 4096 <= bytes.size()) {
            std::int32_t sent = 0;
            Port->SendBlock(bytes.data() + queued, 4096, sent);
            queued += static_cast<std::size_t>(sent);
        }
        return !Writable(Pty.Slave) && !Port->ReadyToSend(32768);
    }));
    EXPECT_TRUE(Port->Carrier());

    std::future<void> done = std::async(std::launch::async, [] { CommDone(); });
    const bool ended = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) Pty.CloseMaster(); // frees a writer stuck in the device
    done.wait();
    ASSERT_TRUE(ended) << "ending the port waited for the caller";

    std::string got;
    Pty.Receive(got, queued, "", 1000);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), queued);
    EXPECT_EQ(got, bytes.substr(0, got.size()));
}

// A BBS may hand over something that is not a line. None of these has a
// carrier that could drop, so a session on one would wait out its limits for
// nobody: the open fails, says why, and nothing is read from or written to
// the handle.
TEST_F(SerialPort, HandleThatIsNoLineIsRefused) {
    struct TNoLine {
        const char* Name;
        std::function<int(std::vector<int>&)> Make; // returns the handle
    };
    const std::vector<TNoLine> cases = {
        {"DevNull",
         [](std::vector<int>& fds) { return fds.emplace_back(open("/dev/null", O_RDWR)); }},
        {"Pipe",
         [](std::vector<int>& fds) {
             int p[2];
             if (pipe(p) != 0) return -1;
             fds.push_back(p[0]);
             fds.push_back(p[1]);
             return p[1];
         }},
        {"EventFd", [](std::vector<int>& fds) { return fds.emplace_back(eventfd(0, 0)); }},
        {"DatagramSocket",
         [](std::vector<int>& fds) { return fds.emplace_back(socket(AF_INET, SOCK_DGRAM, 0)); }},
        {"StreamWhosePeerClosed",
         [](std::vector<int>& fds) {
             int p[2];
             if (socketpair(AF_UNIX, SOCK_STREAM, 0, p) != 0) return -1;
             close(p[1]);
             return fds.emplace_back(p[0]);
         }},
        {"NotOpen", [](std::vector<int>&) { return 250; }},
    };
    for (const TNoLine& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> fds;
        const int fd = c.Make(fds);
        ASSERT_GE(fd, 0);
        CommCreate(1);
        Port = CommPort;
        CommSetDontClose(true);
        CommOpenQuick(fd);
        EXPECT_FALSE(Port->OpenOk());
        EXPECT_EQ(Port->GetErrorText().view().rfind("Not a serial line, #", 0), 0u)
            << Port->GetErrorText().str();
        EXPECT_FALSE(Port->Carrier());
        CommSendString("lost");
        EXPECT_FALSE(WorkersRunning());
        CommDone();
        if (std::string(c.Name) == "Pipe") {
            pollfd p{fds[0], POLLIN, 0};
            EXPECT_EQ(poll(&p, 1, 0), 0) << "the door wrote into the pipe";
        }
        for (const int f : fds) close(f);
    }
}

} // namespace
