// Several megabytes through a port in both directions at once, with the
// caller's side and the far end each on their own threads.
#include "comm/comm.h"

#include "commtest.h"
#include "pairport.h"

#include <atomic>
#include <string>
#include <thread>

namespace {

// 3u << 20 is 3145728 bytes, far more than one CommBufferSize, so both buffers are filled and
// drained many times.
constexpr std::size_t StressBytes = 3u << 20;

TEST(CommStress, BothDirectionsKeepEveryByteInOrder) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    CommRegisterKind(PairPortType, PairPortCreate);
    CommInit();
    CommCreate(PairPortType);
    CommSetDontClose(true);
    CommOpenQuick(fds[0]);
    ASSERT_TRUE(CommHasPort());
    // The reference is good only until CommDone, so all four threads are joined before that call.
    TCommPort& port = *CommPort;

    // Different seeds make the two streams differ, so bytes that strayed into the other direction
    // would show.
    const std::string out = Pattern(StressBytes, 11);
    const std::string in = Pattern(StressBytes, 23);
    std::atomic<std::size_t> sent{0};
    std::atomic<std::size_t> received{0};
    std::string gotByPeer;
    std::string gotByPort;

    std::thread producer([&] {
        std::size_t done = 0;
        for (std::size_t k = 0; done < StressBytes; ++k) {
            // Sizes run from 1 to 4096 in a scattered order: k = 0 gives 1, k = 1 gives 38, and k
            // = 111 wraps to 12. The last block is cut to what remains.
            const auto want = static_cast<std::int32_t>(
                std::min<std::size_t>(k * 37 % 4096 + 1, StressBytes - done));
            std::int32_t n = 0;
            port.SendBlock(out.data() + done, want, n);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        sent = done;
    });
    std::thread consumer([&] {
        std::string block(2048, '\0');
        for (std::size_t k = 0; gotByPort.size() < StressBytes; ++k) {
            // The largest request, 2048, is exactly the size of block, so a read cannot overrun
            // it.
            const auto want = static_cast<std::int32_t>(
                std::min<std::size_t>(k * 53 % 2048 + 1, StressBytes - gotByPort.size()));
            std::int32_t n = 0;
            port.ReadBlock(block.data(), want, n);
            if (n <= 0) break;
            gotByPort.append(block.data(), static_cast<std::size_t>(n));
        }
        received = gotByPort.size();
    });
    std::thread peerWriter([&] {
        std::size_t done = 0;
        for (std::size_t k = 0; done < StressBytes; ++k) {
            const std::size_t want = std::min<std::size_t>(k * 101 % 8192 + 1, StressBytes - done);
            // send may take less than asked, so done advances by n. MSG_NOSIGNAL turns a closed
            // far end into an error result instead of a signal that ends the process.
            const ssize_t n = send(fds[1], in.data() + done, want, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    });
    std::thread peerReader([&] { gotByPeer = ReadExactly(fds[1], StressBytes); });

    producer.join();
    consumer.join();
    peerWriter.join();
    peerReader.join();

    EXPECT_EQ(sent, StressBytes);
    EXPECT_EQ(received, StressBytes);
    // Whole-string comparisons of megabytes print too much on failure.
    EXPECT_TRUE(gotByPeer == out) << "peer got " << gotByPeer.size() << " bytes";
    EXPECT_TRUE(gotByPort == in) << "port got " << gotByPort.size() << " bytes";

    // Ends the workers before the descriptors they use are closed.
    CommDone();
    close(fds[0]);
    close(fds[1]);
}

} // namespace
