#include "clock.h"

#include <cerrno>
#include <ctime>

namespace {

class TRealClock final : public TClockSource {
  public:
    TTimeOfDay TimeOfDay() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        const std::int32_t hundredths = static_cast<std::int32_t>(ts.tv_nsec / 10000000);
        TTimeOfDay t{};
        t.Ms = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + hundredths * 10;
        // Days since the epoch of the local date, from the local offset.
        const std::int64_t localSeconds = static_cast<std::int64_t>(ts.tv_sec) + local.tm_gmtoff;
        t.Day = localSeconds >= 0 ? localSeconds / 86400 : (localSeconds - 86399) / 86400;
        return t;
    }
    std::uint32_t Millis() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                          static_cast<std::uint64_t>(ts.tv_nsec / 1000000));
    }
    void Sleep(std::int32_t ms) override {
        if (ms <= 0) return;
        timespec req{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&req, &req) != 0 && errno == EINTR) {
        }
    }
};

TRealClock RealClock;
TClockSource* Source = &RealClock;
TWaitHook WaitHook = nullptr;

} // namespace

TTimeOfDay ClockTimeOfDay() {
    return Source->TimeOfDay();
}
std::uint32_t ClockMillis() {
    return Source->Millis();
}

void ClockSleep(std::int32_t ms) {
    ClockRunWaitHook();
    Source->Sleep(ms);
}

void ClockSetSource(TClockSource* source) {
    Source = source != nullptr ? source : &RealClock;
}
TClockSource& ClockRealSource() {
    return RealClock;
}

void ClockSetWaitHook(TWaitHook hook) {
    WaitHook = hook;
}
void ClockRunWaitHook() {
    if (WaitHook != nullptr) WaitHook();
}
