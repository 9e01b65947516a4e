// Formatting as std::format does it, for the door's texts: g++ 12's C++
// library has no <format>, so the kit brings the part of it doors use, with
// the same call shape and the same format strings.
//
//   DoorFormat("{:<20}{:>6}", name, score)    "Ann Smith                42"
//   DoorFormat("{:05.1f}% {:#x}", 3.14159, 255)   "003.1% 0xff"
//
// A replacement field is {}, {N} (the Nth argument, from 0) or either with
// a colon and its options: [[fill]align][sign][#][0][width][.precision][type],
// align < > ^, sign + - or a blank. Types: s for text and bool, c for a
// character, b B d o x X (and c) for integers, a A e E f F g G for floating
// numbers. {{ and }} are braces. Widths and precisions count bytes. Numbers
// align right, text and characters left. Arguments: integers, bool, char,
// float and double, const char*, std::string, std::string_view and TText.
//
// Where std::format would not compile or would throw (a field it cannot
// read, an argument number past the last, a type that does not fit the
// argument, a lone brace, a nested width {:{}}, {} and {N} mixed) the field is written as it
// stands, braces and all, so that the mistake shows on the screen and
// nothing is lost. No locale is used.
#pragma once

#include "text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// One argument, as the formatter reads it.
struct TFormatArg {
    enum class TKind : std::uint8_t { None, Signed, Unsigned, Float, Text, Char, Bool };
    TKind Kind = TKind::None;
    long long Signed = 0;
    unsigned long long Unsigned = 0;
    double Float = 0;
    std::string_view Text;
};

std::string DoorFormatArgs(std::string_view fmt, const TFormatArg* args, std::size_t count);

template <typename T> TFormatArg MakeFormatArg(const T& value) {
    TFormatArg a;
    if constexpr (std::is_same_v<T, bool>) {
        a.Kind = TFormatArg::TKind::Bool;
        a.Unsigned = value ? 1 : 0;
    } else if constexpr (std::is_same_v<T, char>) {
        a.Kind = TFormatArg::TKind::Char;
        a.Unsigned = static_cast<unsigned char>(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        a.Kind = TFormatArg::TKind::Signed;
        a.Signed = value;
    } else if constexpr (std::is_integral_v<T>) {
        a.Kind = TFormatArg::TKind::Unsigned;
        a.Unsigned = value;
    } else if constexpr (std::is_floating_point_v<T>) {
        a.Kind = TFormatArg::TKind::Float;
        a.Float = static_cast<double>(value);
    } else if constexpr (requires { value.view(); }) {
        a.Kind = TFormatArg::TKind::Text;
        a.Text = value.view();
    } else {
        static_assert(std::is_convertible_v<const T&, std::string_view>,
                      "DoorFormat takes numbers, bool, char and text");
        a.Kind = TFormatArg::TKind::Text;
        a.Text = std::string_view(value);
    }
    return a;
}

// The arguments must outlive the call only: the result is a copy.
template <typename... TArgs> std::string DoorFormat(std::string_view fmt, const TArgs&... args) {
    const TFormatArg list[] = {MakeFormatArg(args)..., TFormatArg{}};
    return DoorFormatArgs(fmt, list, sizeof...(TArgs));
}
