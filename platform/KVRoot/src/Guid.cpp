/*
 * Converts 16-byte GUIDs to and from text and generates random ones. The first three text groups
 * are stored as integers in the machine's byte order, the last two as bytes in text order. Parse,
 * Generate and ConvertToString share this layout, so printed text parses back to the same bytes.
 */
#include <cstdio>
#include <random>

#include "KVRoot.hpp"

namespace KV {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads count hex digits into value; false when one is no hex digit.
bool ReadHex(const char* text, int count, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        const int v = HexValue(text[i]);
        if (v < 0) {
            return false;
        }
        // Each digit moves the earlier ones up four bits: "1f" gives 1, then 0x1f. Callers read at
        // most 12 digits, 48 bits, so nothing overflows.
        value = (value << 4) | static_cast<std::uint64_t>(v);
    }
    return true;
}

} // namespace

Guid::Guid(const void* bytes16) noexcept {
    if (bytes16 != nullptr) {
        std::memcpy(bytes, bytes16, 16);
    }
}

Guid::Guid(const UniString& text) noexcept {
    try {
        Parse(text.ToCStr().Get(), *this);
    } catch (...) {
        // out of memory while converting: stays the null GUID
    }
}

Guid::Guid(const char* text) noexcept {
    // The result is dropped; null or malformed text leaves bytes untouched.
    Parse(text, *this);
}

// Writes to out only after all five groups have been read, so a failed parse never leaves it half
// changed.
bool Guid::Parse(const char* text, Guid& out) noexcept {
    if (text == nullptr) {
        return false;
    }
    std::size_t length = std::strlen(text);
    if (length == 38 && text[0] == '{' && text[37] == '}') {
        // Stepping past the brace lets the same offsets serve both the braced and the plain form.
        ++text;
        length = 36;
    }
    // The length is tested first, which keeps the fixed offsets inside the string.
    if (length != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return false;
    }
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
    std::uint64_t d = 0;
    std::uint64_t e = 0;
    if (!ReadHex(text, 8, a) || !ReadHex(text + 9, 4, b) || !ReadHex(text + 14, 4, c) ||
        !ReadHex(text + 19, 4, d) || !ReadHex(text + 24, 12, e)) {
        return false;
    }
    const auto f1 = static_cast<std::uint32_t>(a);
    const auto f2 = static_cast<std::uint16_t>(b);
    const auto f3 = static_cast<std::uint16_t>(c);
    // On a little-endian machine the group 00112233 is stored as bytes 33 22 11 00.
    std::memcpy(out.bytes, &f1, 4);
    std::memcpy(out.bytes + 4, &f2, 2);
    std::memcpy(out.bytes + 6, &f3, 2);
    out.bytes[8] = static_cast<unsigned char>(d >> 8);
    out.bytes[9] = static_cast<unsigned char>(d);
    for (int i = 0; i < 6; ++i) {
        // Takes the 48-bit value from the top: i = 0 shifts by 40, i = 5 by 0.
        out.bytes[10 + i] = static_cast<unsigned char>(e >> (8 * (5 - i)));
    }
    return true;
}

Guid Guid::Generate() {
    // Each thread seeds its own engine on its first call, so drawing numbers needs no lock.
    static thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    Guid g;
    do {
        const std::uint64_t hi = engine();
        const std::uint64_t lo = engine();
        std::memcpy(g.bytes, &hi, 8);
        std::memcpy(g.bytes + 8, &lo, 8);
        std::uint16_t f3 = 0;
        std::memcpy(&f3, g.bytes + 6, 2);
        // Makes 4, the version for random GUIDs, the first digit of the third group: 0xABCD
        // becomes 0x4BCD.
        f3 = static_cast<std::uint16_t>((f3 & 0x0FFF) | 0x4000);
        std::memcpy(g.bytes + 6, &f3, 2);
        // Sets the top two bits to the variant 10: 0xFF becomes 0xBF and 0x00 becomes 0x80.
        g.bytes[8] = static_cast<unsigned char>((g.bytes[8] & 0x3F) | 0x80);
    } while (!g.IsValid());
    return g;
}

bool Guid::IsValid() const noexcept {
    for (unsigned char b : bytes) {
        if (b != 0) {
            return true;
        }
    }
    return false;
}

// The caller must provide 64 bytes, the limit given to snprintf, although the text takes 36
// characters and a terminator. It is uppercase without braces.
char* Guid::ConvertToString(char* buffer64) const noexcept {
    if (buffer64 == nullptr) {
        return nullptr;
    }
    std::uint32_t f1 = 0;
    std::uint16_t f2 = 0;
    std::uint16_t f3 = 0;
    std::memcpy(&f1, bytes, 4);
    std::memcpy(&f2, bytes + 4, 2);
    std::memcpy(&f3, bytes + 6, 2);
    std::snprintf(buffer64, 64, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(f1),
                  static_cast<unsigned>(f2), static_cast<unsigned>(f3), bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return buffer64;
}

UniString Guid::ToUniString() const {
    char buffer[64];
    return UniString(ConvertToString(buffer));
}

void Guid::CopyTo(void* bytes16) const noexcept {
    if (bytes16 != nullptr) {
        std::memcpy(bytes16, bytes, 16);
    }
}

} // namespace KV
