/*
 * Converts between bytes and host strings, with asciiLength deciding in each conversion whether
 * units can be copied one by one. A scan that stops at the end or at a zero means plain ASCII; a
 * stop at anything else hands the text to the host string's own conversion.
 */
#include "TextConversion.hpp"

#include <algorithm>
#include <cstring>

namespace {

// The length of the ASCII text at the start of s, which ends at a zero or a non-ASCII unit.
template <class Unit> std::size_t asciiLength(const Unit* s, std::size_t length) {
    std::size_t ascii = 0;
    while (ascii < length && s[ascii] != 0 && s[ascii] < 0x80)
        ++ascii;
    return ascii;
}

} // namespace

KV::UniString TextFromBytes(std::string_view bytes) {
    const std::size_t length = std::min(bytes.find('\0'), bytes.size());
    // Read as unsigned, since a byte such as 0xC3 could be negative as a plain char and pass the
    // "< 0x80" test.
    const unsigned char* units = reinterpret_cast<const unsigned char*>(bytes.data());
    // The length already ends before the first zero, so a shorter scan can only mean a non-ASCII
    // byte.
    if (asciiLength(units, length) < length)
        return KV::UniString(std::string(bytes.substr(0, length)), 0);
    return KV::UniString(std::u16string(units, units + length));
}

void AppendTextBytes(std::string& bytes, const KV::UniString& text) {
    const std::u16string& units = text.ToU16String();
    const std::size_t ascii = asciiLength(units.data(), units.size());
    if (ascii < units.size() && units[ascii] != 0) {
        bytes += text.ToCStr(0).ToStdString();
        return;
    }
    const std::size_t start = bytes.size();
    bytes.resize(start + ascii);
    for (std::size_t i = 0; i < ascii; ++i)
        bytes[start + i] = static_cast<char>(units[i]);
}

// The result is a view into the caller's bytes and is valid only as long as they are.
std::optional<std::string_view> AsciiTextPart(std::string_view bytes) {
    const std::size_t ascii = asciiLength(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (ascii < bytes.size() && bytes[ascii] != '\0')
        return std::nullopt;
    return bytes.substr(0, ascii);
}

bool IsAsciiText(const KV::UniString& text) {
    const std::u16string& units = text.ToU16String();
    return asciiLength(units.data(), units.size()) == units.size();
}

std::string TextToBytes(const KV::UniString& text) {
    std::string bytes;
    AppendTextBytes(bytes, text);
    return bytes;
}

std::string BytesThroughText(std::string bytes) {
    const unsigned char* units = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t ascii = asciiLength(units, bytes.size());
    if (ascii < bytes.size() && bytes[ascii] != '\0')
        return TextToBytes(TextFromBytes(bytes));
    // Cuts at the first zero byte within the same buffer: "AB", a zero and "C" become "AB".
    bytes.resize(ascii);
    return bytes;
}

KV::UniString ReportText(const KV::UniString& text) {
    KV::UniString escaped = text;
    // "50% glass" becomes "50%% glass", which formatting turns back into the first form.
    escaped.ReplaceAll("%", "%%");
    return escaped;
}
