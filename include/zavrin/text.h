// TText: the door's byte string of at most 255 bytes. Every assignment and
// join keeps the front and cuts at the maximum, so no caller has to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

template <std::size_t Max> class TShortText {
  public:
    static constexpr std::size_t MaxLength = Max;

    TShortText() = default;
    TShortText(std::string_view s) : Bytes(s.substr(0, std::min(s.size(), Max))) {}
    TShortText(const char* s) : TShortText(std::string_view(s)) {}
    TShortText(const std::string& s) : TShortText(std::string_view(s)) {}
    template <std::size_t N>
    TShortText(const TShortText<N>& other) : TShortText(std::string_view(other.str())) {}

    const std::string& str() const { return Bytes; }
    std::string_view view() const { return Bytes; }
    std::size_t size() const { return Bytes.size(); }
    bool empty() const { return Bytes.empty(); }
    const char* data() const { return Bytes.data(); }
    char operator[](std::size_t i) const { return Bytes[i]; }
    std::uint8_t Byte(std::size_t i) const { return static_cast<std::uint8_t>(Bytes[i]); }

    void clear() { Bytes.clear(); }
    // Appends what fits; the rest is lost.
    TShortText& operator+=(std::string_view s) {
        Bytes.append(s.substr(0, std::min(s.size(), Max - Bytes.size())));
        return *this;
    }
    TShortText& operator+=(const char* s) { return *this += std::string_view(s); }
    TShortText& operator+=(char c) {
        if (Bytes.size() < Max) Bytes.push_back(c);
        return *this;
    }
    template <std::size_t N> TShortText& operator+=(const TShortText<N>& s) {
        return *this += s.view();
    }
    // In-place editing for translators that rewrite the text.
    std::string& Raw() { return Bytes; }
    void Cut() {
        if (Bytes.size() > Max) Bytes.resize(Max);
    }

    friend TShortText operator+(TShortText a, std::string_view b) { return a += b; }
    friend TShortText operator+(TShortText a, const TShortText& b) { return a += b.view(); }
    friend TShortText operator+(TShortText a, const char* b) { return a += std::string_view(b); }
    friend TShortText operator+(TShortText a, char b) { return a += b; }
    friend bool operator==(const TShortText& a, const TShortText& b) { return a.Bytes == b.Bytes; }
    friend bool operator==(const TShortText& a, std::string_view b) { return a.Bytes == b; }
    friend bool operator==(const TShortText& a, const char* b) { return a.Bytes == b; }

  private:
    std::string Bytes;
};

using TText = TShortText<255>;
// A file path: as long as the system takes one (PATH_MAX, less its NUL).
using TPathText = TShortText<4095>;
