/*
 * Reads a decimal Int32 from zero-terminated text. Both strtovalue overloads share the template
 * ReadInt32, where the character type selects the IsSpace to use. The result is cleared before
 * parsing, so a false return leaves 0 in it.
 */
#include <unicode/uchar.h>

#include <limits>

#include "KVRoot.hpp"

namespace KV {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsSpace(char16_t c) {
    return u_isUWhiteSpace(c) != 0;
}

template <class Ch> bool ReadInt32(const Ch* text, Int32& out, ToValueMode mode, TrimWSMode trim) {
    out = 0;
    if (text == nullptr) {
        return false;
    }
    const Ch* p = text;
    if (trim == TrimWhiteSpace) {
        while (*p != 0 && IsSpace(*p)) {
            ++p;
        }
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!(*p >= '0' && *p <= '9')) {
        return false;
    }
    // The limit applies to the magnitude: 2147483647 without a minus sign, 2147483648 with one.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<Int32>::min())
                                        : static_cast<std::int64_t>(std::numeric_limits<Int32>::max());
    std::int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // Checking after each digit keeps value within limit before the next multiplication, so 64
        // bits suffice however long the text is.
        if (value > limit) {
            return false;
        }
        ++p;
    }
    // Whole mode rejects "12abc" at the 'a'; otherwise parsing stops there and gives 12.
    if (mode == ToValueWhole) {
        if (trim == TrimWhiteSpace) {
            while (*p != 0 && IsSpace(*p)) {
                ++p;
            }
        }
        if (*p != 0) {
            return false;
        }
    }
    out = static_cast<Int32>(negative ? -value : value);
    return true;
}

} // namespace

bool strtovalue(const char* text, Int32& out, ToValueMode mode, TrimWSMode trim) {
    return ReadInt32(text, out, mode, trim);
}

bool strtovalue(const char16_t* text, Int32& out, ToValueMode mode, TrimWSMode trim) {
    return ReadInt32(text, out, mode, trim);
}

} // namespace KV
