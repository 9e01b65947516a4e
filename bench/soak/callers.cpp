// callers: many telnet callers at once, each playing whole games through the
// door host, one after the other, until the time is up.
//
//   callers PORT CALLERS SECONDS
//
// A game: connect, wait for the question's prompt, ask, wait for the pause
// prompt, press a key, wait for the host's line and its hang-up. Prints one
// line of counts at the end; exit status 1 when any game went wrong.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

const std::string Prompt = "\x1b[15;1H: ";
const std::string Pause = "Press any key to return to the BBS...";
const std::string Back = "Back at the BBS: the door ended with exit code 0.";
// A step that takes longer than this counts as a failed game.
constexpr int StepSeconds = 60;

std::atomic<long> Games{0};
std::atomic<long> Failed{0};
std::atomic<long> SlowestMs{0};
std::mutex ReportLock;

class TCall {
  public:
    explicit TCall(int Port) {
        Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(Port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Connected = Fd >= 0 && connect(Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~TCall() {
        if (Fd >= 0) close(Fd);
    }
    TCall(const TCall&) = delete;
    TCall& operator=(const TCall&) = delete;

    bool Connected = false;

    // Reads until Text has come (Closed: and the host hung up).
    bool ReadUntil(const std::string& Text, bool Closed = false) {
        const auto deadline = TClock::now() + std::chrono::seconds(StepSeconds);
        for (;;) {
            const bool found = Data.find(Text) != std::string::npos;
            if (found && !Closed) return true;
            if (TClock::now() >= deadline) return false;
            pollfd p{Fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            const ssize_t n = recv(Fd, chunk, sizeof chunk, 0);
            if (n <= 0) return found;
            Data.append(chunk, static_cast<std::size_t>(n));
        }
    }
    bool Send(const std::string& Bytes) {
        return send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(Bytes.size());
    }
    // Forgets what came, so that the next wait looks at new bytes only.
    void Forget() { Data.clear(); }

  private:
    int Fd = -1;
    std::string Data;
};

// Empty when the game went through; else what went wrong.
std::string PlayGame(int Port, int Caller, long Game) {
    TCall call(Port);
    if (!call.Connected) return "connect: " + std::string(std::strerror(errno));
    if (!call.ReadUntil(Prompt)) return "no question prompt";
    call.Forget();
    const std::string question = "Caller " + std::to_string(Caller) + ", game " +
                                 std::to_string(Game) + ": will it hold?\r\n";
    if (!call.Send(question)) return "send of the question";
    if (!call.ReadUntil(Pause)) return "no pause prompt";
    call.Forget();
    if (!call.Send("x")) return "send of the key";
    if (!call.ReadUntil(Back, true)) return "no line from the host, or no hang-up";
    return "";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: callers PORT CALLERS SECONDS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int callers = std::atoi(argv[2]);
    const auto end = TClock::now() + std::chrono::seconds(std::atoi(argv[3]));
    std::vector<std::thread> threads;
    for (int c = 1; c <= callers; ++c) {
        threads.emplace_back([=] {
            for (long game = 1; TClock::now() < end; ++game) {
                const auto start = TClock::now();
                const std::string why = PlayGame(port, c, game);
                if (why.empty()) {
                    ++Games;
                } else {
                    ++Failed;
                    std::lock_guard<std::mutex> guard(ReportLock);
                    std::fprintf(stderr, "caller %d, game %ld: %s\n", c, game, why.c_str());
                }
                const long ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start)
                        .count();
                long slowest = SlowestMs;
                while (ms > slowest && !SlowestMs.compare_exchange_weak(slowest, ms)) {
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::printf("games %ld failed %ld slowest_ms %ld\n", Games.load(), Failed.load(),
                SlowestMs.load());
    return Failed == 0 ? 0 : 1;
}
