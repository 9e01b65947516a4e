// A caller's received bytes read as a telnet client reads them (RFC 854):
// the data its terminal shows and the commands, each as its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TTelnetSplit {
    std::string Data;
    std::vector<std::string> Commands;
    // For each command, how many data bytes had come before it.
    std::vector<std::size_t> CommandAt;

    // Bytes as they come; a command split over two calls is held until
    // it is whole.
    void Feed(const char* src, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const char b = src[i];
            if (Pending.empty()) {
                if (static_cast<std::uint8_t>(b) == 255)
                    Pending += b;
                else
                    Data += b;
                continue;
            }
            Pending += b;
            const auto cmd = static_cast<std::uint8_t>(Pending[1]);
            if (Pending.size() == 2 && cmd == 255) {
                Data += b;
                Pending.clear();
            } else if ((Pending.size() == 2 && (cmd < 251 || cmd > 254)) || Pending.size() == 3) {
                Commands.push_back(Pending);
                CommandAt.push_back(Data.size());
                Pending.clear();
            }
        }
    }

  private:
    std::string Pending;
};

inline TTelnetSplit SplitTelnet(const std::string& raw) {
    TTelnetSplit s;
    s.Feed(raw.data(), raw.size());
    return s;
}

inline std::string TelnetCommand(int verb, int option) {
    return {static_cast<char>(255), static_cast<char>(verb), static_cast<char>(option)};
}
