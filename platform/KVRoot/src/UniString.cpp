/*
 * Implements a text type whose whole state is one UTF-16 string, units. 8-bit input is read as
 * UTF-8 when an object is built or compared, and ToCStr turns the units back into UTF-8. Both
 * directions copy pure ASCII directly and leave other text to ICU. Positions, lengths and searches
 * count 16-bit code units, so a character outside the basic plane takes two; only the trimming
 * methods read whole code points. Editing methods change the object in place, and most return it
 * for chaining.
 */
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <new>
#include <ostream>
#include <stdexcept>
#include <type_traits>

#include "KVRoot.hpp"

namespace KV {

namespace {

// Given to both ICU conversions, so malformed UTF-8 or an unpaired surrogate becomes U+FFFD
// instead of an error. Such text does not survive a round trip.
constexpr UChar32 kReplacement = 0xFFFD;

// The length of the ASCII text at the start (bytes or code units below 0x80).
template <class Unit> std::size_t AsciiPrefix(const Unit* text, std::size_t length) {
    std::size_t n = 0;
    // Plain char may be signed; without the unsigned cast a byte such as 0xC3 would be negative
    // and pass as ASCII.
    while (n < length && static_cast<std::make_unsigned_t<Unit>>(text[n]) < 0x80) {
        ++n;
    }
    return n;
}

std::u16string FromUtf8(const char* text, std::size_t length) {
    std::u16string out;
    if (text == nullptr || length == 0) {
        return out;
    }
    if (AsciiPrefix(text, length) == length) {
        // ASCII text, the common case: each byte is its code unit.
        out.assign(text, text + length);
        return out;
    }
    // ICU takes lengths as int32_t, so a longer text would be cut by the casts below.
    if (length > static_cast<std::size_t>(INT32_MAX)) {
        throw std::length_error("text too long");
    }
    // UTF-16 never needs more code units than UTF-8 has bytes.
    out.resize(length);
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &written,
                         text, static_cast<int32_t>(length), kReplacement, nullptr, &status);
    // A result that fills the buffer exactly leaves no room for a closing NUL. ICU reports that as
    // a warning, which does no harm here because the length comes from written.
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
        throw std::runtime_error("UTF-8 conversion failed");
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string ToUtf8(const std::u16string& units) {
    std::string out;
    if (units.empty()) {
        return out;
    }
    if (AsciiPrefix(units.data(), units.size()) == units.size()) {
        out.resize(units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            out[i] = static_cast<char>(units[i]);
        }
        return out;
    }
    // Dividing by 3 keeps the tripled buffer size below within int32_t. A surrogate pair needs
    // only 4 bytes for its 2 units, well under the 6 reserved.
    if (units.size() > static_cast<std::size_t>(INT32_MAX / 3)) {
        throw std::length_error("text too long");
    }
    // Every UTF-16 code unit gives at most three UTF-8 bytes.
    out.resize(units.size() * 3);
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written,
                       reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                       kReplacement, nullptr, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
        throw std::runtime_error("UTF-16 conversion failed");
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Needs a non-null, NUL-terminated text; the constructor that calls it tests for null first.
std::size_t Utf16Length(const char16_t* text) {
    std::size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

} // namespace

UniString::UniString(const char* text, KVCharCode)
    : units(text != nullptr ? FromUtf8(text, std::strlen(text)) : std::u16string()) {}

// Takes the length from the string, so embedded NULs are kept, while the const char* constructor
// stops at the first one.
UniString::UniString(const std::string& text, KVCharCode) : units(FromUtf8(text.data(), text.size())) {}

UniString::UniString(const char16_t* text)
    : units(text != nullptr ? std::u16string(text, Utf16Length(text)) : u"") {}

// Reads exactly length units, NULs included, so the caller must supply that many.
UniString::UniString(const char16_t* text, USize length)
    : units(text != nullptr ? std::u16string(text, length) : u"") {}

String UniString::ToCStr(KVCharCode) const {
    return String(ToUtf8(units));
}

char16_t UniString::operator[](UIndex index) const {
    if (index >= units.size()) {
        throw IndexOutOfRangeException();
    }
    return units[index];
}

// The reference points into units, so any edit that reallocates or shortens the text invalidates
// it.
char16_t& UniString::operator[](UIndex index) {
    if (index >= units.size()) {
        throw IndexOutOfRangeException();
    }
    return units[index];
}

UniString& UniString::TrimLeft() {
    const auto* s = reinterpret_cast<const UChar*>(units.data());
    const auto length = static_cast<int32_t>(units.size());
    int32_t i = 0;
    while (i < length) {
        int32_t next = i;
        UChar32 c = 0;
        U16_NEXT(s, next, length, c);
        if (!u_isUWhiteSpace(c)) {
            break;
        }
        // Only now is the code point known to be white space, so i never passes the first unit to
        // keep. For "  ab" it stops at 2.
        i = next;
    }
    units.erase(0, static_cast<std::size_t>(i));
    return *this;
}

UniString& UniString::TrimRight() {
    const auto* s = reinterpret_cast<const UChar*>(units.data());
    int32_t end = static_cast<int32_t>(units.size());
    while (end > 0) {
        int32_t prev = end;
        UChar32 c = 0;
        // Steps back over a whole surrogate pair when there is one, so the cut never splits a
        // character.
        U16_PREV(s, 0, prev, c);
        if (!u_isUWhiteSpace(c)) {
            break;
        }
        end = prev;
    }
    units.resize(static_cast<std::size_t>(end));
    return *this;
}

UniString& UniString::Trim() {
    // With the end cut first, the erase at the front has fewer units to shift.
    TrimRight();
    return TrimLeft();
}

UniString UniString::GetTrimmed() const {
    UniString copy(*this);
    copy.Trim();
    return copy;
}

bool UniString::Contains(const UniString& part) const noexcept {
    return units.find(part.units) != std::u16string::npos;
}

bool UniString::Contains(char16_t ch) const noexcept {
    return units.find(ch) != std::u16string::npos;
}

bool UniString::BeginsWith(const UniString& part) const noexcept {
    return units.compare(0, part.units.size(), part.units) == 0 && units.size() >= part.units.size();
}

bool UniString::EndsWith(const UniString& part) const noexcept {
    // The size test must come first: with a longer part the subtraction would wrap round.
    return units.size() >= part.units.size() &&
           units.compare(units.size() - part.units.size(), part.units.size(), part.units) == 0;
}

// An empty part is found at from itself, even when from equals the length.
Int32 UniString::FindFirst(const UniString& part, UIndex from) const noexcept {
    if (from > units.size()) {
        return -1;
    }
    const std::size_t at = units.find(part.units, from);
    return at == std::u16string::npos ? -1 : static_cast<Int32>(at);
}

Int32 UniString::FindLast(const UniString& part) const noexcept {
    const std::size_t at = units.rfind(part.units);
    return at == std::u16string::npos ? -1 : static_cast<Int32>(at);
}

bool UniString::ReplaceFirst(const UniString& oldPart, const UniString& newPart) {
    // An empty search text would match at position 0 and turn the replacement into an insertion,
    // so it counts as not found.
    if (oldPart.units.empty()) {
        return false;
    }
    const std::size_t at = units.find(oldPart.units);
    if (at == std::u16string::npos) {
        return false;
    }
    units.replace(at, oldPart.units.size(), newPart.units);
    return true;
}

bool UniString::ReplaceLast(const UniString& oldPart, const UniString& newPart) {
    if (oldPart.units.empty()) {
        return false;
    }
    // Finds the match that starts last, even if it overlaps an earlier one: "aa" in "aaa" is found
    // at 1.
    const std::size_t at = units.rfind(oldPart.units);
    if (at == std::u16string::npos) {
        return false;
    }
    units.replace(at, oldPart.units.size(), newPart.units);
    return true;
}

// Builds the result aside and searches only the old text, so a newPart that contains oldPart is
// not replaced again. Matches do not overlap: replacing "aa" by "b" in "aaa" gives "ba" and a
// count of 1.
USize UniString::ReplaceAll(const UniString& oldPart, const UniString& newPart) {
    if (oldPart.units.empty()) {
        return 0;
    }
    std::u16string result;
    USize count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = units.find(oldPart.units, start);
        if (at == std::u16string::npos) {
            break;
        }
        result.append(units, start, at - start);
        result.append(newPart.units);
        start = at + oldPart.units.size();
        ++count;
    }
    if (count > 0) {
        result.append(units, start, std::u16string::npos);
        // units stays untouched until here, so either argument may be this same object.
        units.swap(result);
    }
    return count;
}

UniString UniString::GetSubstring(UIndex from, USize count) const {
    // substr would throw for a start beyond the end. A count that is too large is simply cut: from
    // 2 with count 10 in "abcd" gives "cd".
    if (from >= units.size()) {
        return UniString();
    }
    return UniString(units.substr(from, count));
}

UniString& UniString::Append(const UniString& other) {
    units.append(other.units);
    return *this;
}

UniString& UniString::Append(char16_t ch) {
    units.push_back(ch);
    return *this;
}

// Null equals only the empty text. Other input is converted on each call, so malformed bytes
// compare as U+FFFD.
bool UniString::operator==(const char* other) const {
    if (other == nullptr) {
        return units.empty();
    }
    return units == FromUtf8(other, std::strlen(other));
}

// Hashes the raw bytes of the units, so texts with equal units hash alike; composed and decomposed
// forms of a letter count as different.
std::size_t UniString::GetHashValue() const noexcept {
    return Detail::HashBytes(units.data(), units.size() * sizeof(char16_t));
}

std::ostream& operator<<(std::ostream& os, const UniString& s) {
    return os << s.ToCStr().Get();
}
std::ostream& operator<<(std::ostream& os, const String& s) {
    return os << s.ToStdString();
}

} // namespace KV
