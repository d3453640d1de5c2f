/*
 * Formats numbers and names for messages, each function building a new string from its arguments
 * alone. The longest path is escapeControls, which walks the bytes, asks utf8Length whether a
 * valid sequence starts at each non-ASCII one, and either copies the sequence or spells bytes out
 * through appendHex.
 */
#include "common/text.h"

#include <cstdio>

namespace corvane {

std::string hexAddress(std::uint16_t address) {
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", static_cast<unsigned>(address));
    return text;
}

std::string hexByte(std::uint8_t value) {
    // Exactly "$", two digits and the closing null.
    char text[4];
    std::snprintf(text, sizeof text, "$%02X", static_cast<unsigned>(value));
    return text;
}

std::string shortNumber(double value, bool sign) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros; larger values turn to exponents,
    // so 1234567 gives "1.23457e+06".
    std::snprintf(text, sizeof text, sign ? "%+g" : "%g", value);
    return text;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string groupedNumber(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in 28656 that is at i =
        // 2, giving "28,656". The test on i keeps 100 from becoming ",100".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string alternatives(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Only the last name gets " or "; a single name stands alone, and no names give an empty
        // text.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

namespace {

// The length of the UTF-8 sequence at `at` (2 to 4), or 0 if none starts there.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned least = 0;
    // $C0 and $C1 could only start overlong forms, so two-byte leads begin at $C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size()) return 0;
    // The mask keeps the lead's payload bits: $1F for two bytes, $0F for three, $07 for four.
    unsigned code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        // Every following byte must look like 10xxxxxx, and adds its low six bits to the code.
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and the space past U+10FFFF are not UTF-8.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

void appendHex(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
}

}  // namespace

std::string escapeControls(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t sequence = c >= 0x80 ? utf8Length(text, i) : 0;
        // U+0080 to U+009F, the C1 controls, are $C2 $80 to $C2 $9F.
        const bool c1 =
            sequence == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
            ++i;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
            ++i;
        } else if (sequence > 0 && !c1) {
            shown.append(text.substr(i, sequence));
            i += sequence;
        } else {
            // Controls, DEL and bytes that are not UTF-8: each byte as it is
            // in the name.
            const std::size_t bytes = c1 ? 2 : 1;
            // A C1 control is one character of two bytes, so U+0085 shows as "\xC2\x85". A stray
            // byte is shown alone, and the scan resumes at the next one.
            for (std::size_t k = 0; k < bytes; ++k) {
                appendHex(shown, static_cast<unsigned char>(text[i + k]));
            }
            i += bytes;
        }
    }
    return shown;
}

}  // namespace corvane
