// A port kind for the door's start-up tests: it attaches to any handle
// without touching it and has no caller, or fails to open when the test says
// so, so that the switches and drop files can be tested without a
// connection.
#pragma once

#include "comm/comm.h"

class TStubPort final : public TCommPort {
  public:
    static inline bool FailOpen = false;
    static inline const char* FailText = "";

    void OpenQuick(std::int32_t NewHandle) override {
        Handle = NewHandle;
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
    bool CharAvail() override { return false; }
    bool Carrier() override { return false; }
    std::int32_t GetHandle() override { return Handle; }
    void Close() override {}

    // Registers the stub for every port kind, opening by default.
    static void Register() {
        FailOpen = false;
        FailText = "";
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
