// A port kind for the door's start-up tests: it attaches to any handle
// without touching it and has no caller, or fails to open when the test says
// so, so that the switches and drop files can be tested without a
// connection. A test may play a caller on it: Keys are what the caller typed
// (they come even after the carrier is gone, as a real port's buffered
// bytes do), Connected is its carrier, and Sent keeps what the door sent.
#pragma once

#include "comm/kind.h"
#include "door_fixture.h"

#include <string>

class TStubPort final : public TCommPort {
  public:
    static inline bool FailOpen = false;
    static inline const char* FailText = "";
    static inline std::string Keys;
    static inline bool Connected = false;
    static inline std::string Sent;
    // When not empty: the caller hangs up once the door has sent this.
    static inline std::string HangUpAfter;

    void OpenQuick(std::int32_t newHandle) override {
        Handle = newHandle;
        OpenFailed = FailOpen;
        ErrorText = FailText;
    }
    bool OpenWithLine(std::uint8_t, std::int32_t, std::uint8_t, char, std::uint8_t) override {
        return !FailOpen;
    }
    bool OpenPort(std::uint8_t) override { return !FailOpen; }
    void SetLine(std::int32_t, char, std::uint8_t, std::uint8_t) override {}
    std::int32_t GetSpeed() override { return 0; }
    void SetDtr(bool) override {}
    bool CharAvail() override { return !Keys.empty(); }
    std::uint8_t GetChar() override {
        if (Keys.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(Keys.front());
        Keys.erase(0, 1);
        return b;
    }
    bool Carrier() override { return Connected; }
    bool ReadyToSend(std::int32_t) override { return true; }
    bool SendChar(std::uint8_t ch) override {
        Sent += static_cast<char>(ch);
        return true;
    }
    void SendString(const TText& s) override {
        Sent += s.str();
        if (!HangUpAfter.empty() && Sent.find(HangUpAfter) != std::string::npos) Connected = false;
    }
    std::int32_t GetHandle() override { return Handle; }
    void Close() override {}

    // Registers the stub for every port kind, opening by default.
    static void Register() {
        FailOpen = false;
        FailText = "";
        Keys.clear();
        Connected = false;
        Sent.clear();
        HangUpAfter.clear();
        for (const std::int32_t type : Types)
            CommRegisterKind(type, [] { return static_cast<TCommPort*>(new TStubPort()); });
    }
    static void Unregister() {
        CommInit();
        for (const std::int32_t type : Types) CommRegisterKind(type, nullptr);
    }

  protected:
    void ReaderPass() override {}
    std::int32_t WriteDevice(const std::uint8_t*, std::int32_t, bool) override { return 0; }

  private:
    static constexpr std::int32_t Types[] = {1, 2, CommStdioType, CommRawType};
    std::int32_t Handle = -1;
};

// A door session whose port kinds are all the stub, for each test.
class StubPortFixture : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        TStubPort::Register();
    }
    void TearDown() override {
        TStubPort::Unregister();
        DoorFixture::TearDown();
    }
};
