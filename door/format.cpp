// The formatter behind DoorFormat: std::format's format strings for the
// kinds of argument a door writes.
#include "zavrin/format.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace {

using TKind = TFormatArg::TKind;

// The defaults are those of a plain "{}". Precision is optional because a precision of 0 means
// something: it cuts a text to nothing, while no precision leaves it whole.
struct TFieldOptions {
    char Fill = ' ';
    char Align = 0; // '<', '>', '^' or 0 for the kind's own
    char Sign = '-';
    bool Alternate = false;
    bool ZeroPad = false;
    std::size_t Width = 0;
    std::optional<std::size_t> Precision;
    char Type = 0;
};

bool IsAlign(char c) {
    return c == '<' || c == '>' || c == '^';
}

// Digits at Pos, at most 9999 (wider fields would only fill memory).
bool ReadCount(std::string_view s, std::size_t& pos, std::size_t& value) {
    const std::size_t start = pos;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + static_cast<std::size_t>(s[pos] - '0');
        // Tested after each digit, so the value cannot overflow however long the run is. On
        // failure pos stays at the offending digit, and the callers give the field up.
        if (value > 9999) return false;
        ++pos;
    }
    return pos > start;
}

// A field's options after its colon (fill and align, sign, #, 0, width,
// precision, type); false for anything std::format would refuse.
bool ParseOptions(std::string_view s, TFieldOptions& options) {
    std::size_t i = 0;
    // The second character is tried first, so an alignment sign can itself be the fill: "<>5"
    // fills with '<' and aligns right in 5, while "<5" only aligns left.
    if (s.size() >= 2 && IsAlign(s[1])) {
        options.Fill = s[0];
        options.Align = s[1];
        i = 2;
    } else if (!s.empty() && IsAlign(s[0])) {
        options.Align = s[0];
        i = 1;
    }
    if (options.Fill == '{' || options.Fill == '}') return false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == ' ')) options.Sign = s[i++];
    if (i < s.size() && s[i] == '#') {
        options.Alternate = true;
        ++i;
    }
    // A zero here is the flag, not part of the width: "05" means zero padding and width 5. A
    // second zero would fall through to Type, which no formatter accepts.
    if (i < s.size() && s[i] == '0') {
        options.ZeroPad = true;
        ++i;
    }
    if (i < s.size() && s[i] >= '1' && s[i] <= '9' && !ReadCount(s, i, options.Width)) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t p = 0;
        if (!ReadCount(s, i, p)) return false;
        options.Precision = p;
    }
    // Whatever single character is left counts as the type. Whether it fits is decided later by
    // the formatter for the argument's kind, and anything after it makes the options invalid.
    if (i < s.size()) options.Type = s[i++];
    return i == s.size();
}

bool IsIntegerType(char t) {
    return t == 0 || t == 'b' || t == 'B' || t == 'd' || t == 'o' || t == 'x' || t == 'X' ||
           t == 'c';
}

bool IsFloatType(char t) {
    return t == 0 || t == 'a' || t == 'A' || t == 'e' || t == 'E' || t == 'f' || t == 'F' ||
           t == 'g' || t == 'G';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Body padded to the width; a number's zero padding goes between its sign
// or prefix (the first Lead bytes) and its digits.
void Pad(std::string& out, std::string_view body, const TFieldOptions& options, char defaultAlign,
         std::size_t lead = 0) {
    // The width is a minimum; a longer body is never cut.
    if (body.size() >= options.Width) {
        out += body;
        return;
    }
    const std::size_t gap = options.Width - body.size();
    // An explicit alignment switches zero padding off, and only numbers pass '>' as their default.
    // With "+05" and 42 the body is "+42", lead is 1 and gap is 2, which gives "+0042".
    if (options.ZeroPad && options.Align == 0 && defaultAlign == '>') {
        out += body.substr(0, lead);
        out.append(gap, '0');
        out += body.substr(lead);
        return;
    }
    const char align = options.Align != 0 ? options.Align : defaultAlign;
    // When centring an odd gap, the extra fill goes after the body: a gap of 3 puts 1 before and 2
    // after.
    const std::size_t before = align == '>' ? gap : align == '^' ? gap / 2 : 0;
    out.append(before, options.Fill);
    out += body;
    out.append(gap - before, options.Fill);
}

std::string SignOf(bool negative, char sign) {
    if (negative) return "-";
    if (sign == '+') return "+";
    if (sign == ' ') return " ";
    return "";
}

bool FormatInteger(std::string& out, bool negative, unsigned long long magnitude,
                   const TFieldOptions& options) {
    if (!IsIntegerType(options.Type) || options.Precision) return false;
    if (options.Type == 'c') {
        // The number becomes one byte, so only 0 to 255 fits, and a sign or prefix option has no
        // meaning for it.
        if (negative || magnitude > 255 || options.Sign != '-' || options.Alternate) return false;
        const char c = static_cast<char>(magnitude);
        TFieldOptions text = options;
        text.ZeroPad = false;
        Pad(out, std::string_view(&c, 1), text, '<');
        return true;
    }
    int base = 10;
    std::string prefix = SignOf(negative, options.Sign);
    switch (options.Type) {
    case 'b':
    case 'B': base = 2; break;
    case 'o': base = 8; break;
    case 'x':
    case 'X': base = 16; break;
    default: break;
    }
    if (options.Alternate) {
        if (base == 2) prefix += options.Type == 'B' ? "0B" : "0b";
        if (base == 16) prefix += options.Type == 'X' ? "0X" : "0x";
        // Zero already reads "0" in octal and gets no second one; 8 with "#o" becomes "010".
        if (base == 8 && magnitude != 0) prefix += "0";
    }
    // The longest case is base 2, 64 digits for a 64-bit value; sign and prefix are kept apart in
    // prefix.
    char digits[72];
    const auto r = std::to_chars(digits, digits + sizeof digits, magnitude, base);
    std::string body = prefix;
    for (char* p = digits; p != r.ptr; ++p) body += options.Type == 'X' ? Upper(*p) : *p;
    // The prefix length is passed as lead, so zeros land behind it: 255 with "#06X" becomes
    // "0X00FF".
    Pad(out, body, options, '>', prefix.size());
    return true;
}

bool FormatFloat(std::string& out, double value, const TFieldOptions& options) {
    if (!IsFloatType(options.Type) || options.Alternate) return false;
    // signbit rather than a comparison with 0, so that -0.0 keeps its minus. The digits are made
    // from the magnitude, and SignOf alone supplies the sign.
    const bool negative = std::signbit(value);
    const double magnitude = negative ? -value : value;
    // The largest double has 309 digits before its point, which leaves room for the usual 6 after
    // it. A precision that needs more than the buffer makes to_chars report an error, and the
    // field is refused.
    char digits[400];
    std::to_chars_result r{};
    char* const end = digits + sizeof digits;
    // Setting this bit turns a capital into its small letter. No type (0) becomes a blank, which
    // matches no letter below and so selects the general form.
    const char lower = static_cast<char>(options.Type | 0x20);
    const std::chars_format kind = lower == 'a'   ? std::chars_format::hex
                                   : lower == 'e' ? std::chars_format::scientific
                                   : lower == 'f' ? std::chars_format::fixed
                                                  : std::chars_format::general;
    // A given precision always applies. Without one, e, f and g use 6 places or digits, while a
    // and no type give the shortest digits that read back as the same value: 0.1 stays "0.1".
    if (options.Precision)
        r = std::to_chars(digits, end, magnitude, kind, static_cast<int>(*options.Precision));
    else if (lower == 'e' || lower == 'f' || lower == 'g')
        r = std::to_chars(digits, end, magnitude, kind, 6);
    else if (options.Type == 0)
        r = std::to_chars(digits, end, magnitude);
    else
        r = std::to_chars(digits, end, magnitude, kind);
    if (r.ec != std::errc()) return false;
    const std::string prefix = SignOf(negative, options.Sign);
    std::string body = prefix;
    const bool upper =
        options.Type == 'A' || options.Type == 'E' || options.Type == 'F' || options.Type == 'G';
    for (char* p = digits; p != r.ptr; ++p) body += upper ? Upper(*p) : *p;
    // Infinity and NaN are never padded with zeros.
    TFieldOptions padding = options;
    if (!std::isfinite(value)) padding.ZeroPad = false;
    Pad(out, body, padding, '>', prefix.size());
    return true;
}

bool FormatText(std::string& out, std::string_view text, const TFieldOptions& options) {
    if ((options.Type != 0 && options.Type != 's') || options.Sign != '-' || options.Alternate ||
        options.ZeroPad)
        return false;
    // Precision counts bytes and cuts before padding, so "5.3" turns "abcdef" into "abc" and two
    // blanks.
    if (options.Precision && text.size() > *options.Precision)
        text = text.substr(0, *options.Precision);
    Pad(out, text, options, '<');
    return true;
}

bool FormatOne(std::string& out, const TFormatArg& a, const TFieldOptions& options) {
    switch (a.Kind) {
    case TKind::Signed: {
        const bool negative = a.Signed < 0;
        // Negated as unsigned, because the most negative value has no positive counterpart in the
        // signed type. For -5 the cast wraps, and subtracting from 0 wraps back to 5.
        const unsigned long long magnitude = negative
                                                 ? 0ULL - static_cast<unsigned long long>(a.Signed)
                                                 : static_cast<unsigned long long>(a.Signed);
        return FormatInteger(out, negative, magnitude, options);
    }
    case TKind::Unsigned: return FormatInteger(out, false, a.Unsigned, options);
    case TKind::Float: return FormatFloat(out, a.Float, options);
    case TKind::Text: return FormatText(out, a.Text, options);
    case TKind::Char:
        // Without a type, or with c, the argument is written as a character; the other integer
        // types write its code, so 65 gives "A" plain and "41" with x.
        if (options.Type == 0 || options.Type == 'c') {
            if (options.Sign != '-' || options.Alternate || options.ZeroPad || options.Precision)
                return false;
            const char c = static_cast<char>(a.Unsigned);
            Pad(out, std::string_view(&c, 1), options, '<');
            return true;
        }
        return options.Type != 'c' && FormatInteger(out, false, a.Unsigned, options);
    case TKind::Bool:
        // Written as a word, a bool follows the text rules, left-aligned by default; with d it is
        // a number and aligns right.
        if (options.Type == 0 || options.Type == 's')
            return FormatText(out, a.Unsigned != 0 ? "true" : "false", options);
        return FormatInteger(out, false, a.Unsigned, options);
    case TKind::None: break;
    }
    return false;
}

} // namespace

// Copies plain text and replaces fields from left to right. A field that cannot be formatted is no
// error for the caller: it appears in the result as written. args must hold at least count
// elements.
std::string DoorFormatArgs(std::string_view fmt, const TFormatArg* args, std::size_t count) {
    std::string out;
    std::size_t next = 0;
    bool automatic = false;
    bool manual = false;
    std::size_t i = 0;
    while (i < fmt.size()) {
        const char c = fmt[i];
        // Doubled braces are tested before anything else, so "{{}}" gives "{}" and never starts a
        // field. A single closing brace is copied as text by the next test.
        if ((c == '{' || c == '}') && i + 1 < fmt.size() && fmt[i + 1] == c) {
            out += c;
            i += 2;
            continue;
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        // A field runs to its first closing brace; one that does not end is
        // text. One with a field inside (a width from an argument) is not
        // read, and stands as it is up to its own closing brace.
        const std::size_t close = fmt.find('}', i + 1);
        const std::size_t open = fmt.find('{', i + 1);
        if (close == std::string_view::npos) {
            out += c;
            ++i;
            continue;
        }
        if (open != std::string_view::npos && open < close) {
            // In "{:{}}" the first closing brace belongs to the inner field, so the search goes on
            // to the next one and all five characters are copied. No argument is used up by this.
            const std::size_t outer = fmt.find('}', close + 1);
            const std::size_t stop = outer == std::string_view::npos ? close : outer;
            out += fmt.substr(i, stop - i + 1);
            i = stop + 1;
            continue;
        }
        const std::string_view field = fmt.substr(i + 1, close - i - 1);
        const std::string_view whole = fmt.substr(i, close - i + 1);
        // Moved past the field already here, so a refused field cannot be read again.
        i = close + 1;
        std::size_t pos = 0;
        std::size_t index = 0;
        bool ok = true;
        if (pos < field.size() && field[pos] >= '0' && field[pos] <= '9') {
            // Numbered and unnumbered fields do not mix. Both flags are set even by a refused
            // field, so in "{0} {} {1}" the second and third stand as written. A number such as 01
            // is refused too.
            ok = ReadCount(field, pos, index) && !automatic && (index == 0 || field[0] != '0');
            manual = true;
        } else {
            ok = !manual;
            automatic = true;
            // The argument counts as used even if the field is refused later, so the next "{}"
            // still gets its own argument and not this one.
            index = next++;
        }
        TFieldOptions options;
        if (ok && pos < field.size())
            ok = field[pos] == ':' && ParseOptions(field.substr(pos + 1), options);
        const std::size_t before = out.size();
        // The index is checked before args is read, and the order of the tests matters for that.
        // On refusal the output is cut back to its old length before the field's own text goes in.
        if (!ok || index >= count || !FormatOne(out, args[index], options)) {
            out.resize(before);
            out += whole;
        }
    }
    return out;
}
