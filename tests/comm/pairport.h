// A port kind for the tests: it moves bytes over one end of a real
// socketpair through the shared worker set, the way the telnet and serial
// kinds do, with a few controls a test needs (carrier, a device that takes
// only so many bytes).
#pragma once

#include "comm/workers.h"

#include <atomic>
#include <cstdint>

class TPairPort final : public TCommPort {
  public:
    TPairPort() = default;
    ~TPairPort() override;

    void OpenQuick(std::int32_t Handle) override;
    bool OpenWithLine(std::uint8_t Port, std::int32_t Speed, std::uint8_t DataBits, char Parity,
                      std::uint8_t StopBits) override;
    bool OpenPort(std::uint8_t Port) override;
    void SetLine(std::int32_t Speed, char Parity, std::uint8_t DataBits,
                 std::uint8_t StopBits) override;
    std::int32_t GetSpeed() override { return 38400; }
    void SetDtr(bool On) override;
    bool CharAvail() override;
    bool Carrier() override;
    std::int32_t GetHandle() override { return Fd; }
    void Close() override;

    TWorkerSet& Set() { return *Workers; }

    // The line's carrier, as the test sets it.
    std::atomic<bool> CarrierOn{true};
    // Bytes the device still takes; negative is no limit. A device that
    // has taken its budget takes nothing more.
    std::atomic<std::int64_t> WriteBudget{-1};
    // The most bytes one device write takes; 0 is no limit.
    std::atomic<std::int32_t> WriteChunk{0};
    std::atomic<std::int32_t> WriteCalls{0};
    std::int32_t LastOpenPort = -1;

  protected:
    void ReaderPass() override;
    std::int32_t WriteDevice(const std::uint8_t* Src, std::int32_t Count, bool Retry) override;

  private:
    std::int32_t Fd = -1;
    std::atomic<bool> Connected{true};
};

// The comm type the tests register TPairPort under.
inline constexpr std::int32_t PairPortType = 9;
TCommPort* PairPortCreate();
