// The escapes of strings: read from the file's encoding into UTF-8, and written back.
#include "Lexer.h"

#include <charconv>
#include <string_view>

namespace IfcParse::detail {

namespace {

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        cp = 0xfffd;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// The n hexadecimal digits at s (eight at most), all of them.
bool read_hex(const char* s, std::size_t n, std::uint32_t& out) {
    const auto r = std::from_chars(s, s + n, out, 16);
    return r.ec == std::errc() && r.ptr == s + n;
}

// Whether word stands at i (at most n) in the n characters at s.
bool at(const char* s, std::size_t n, std::size_t i, std::string_view word) {
    return std::string_view(s + i, n - i).starts_with(word);
}

// A run of hexadecimal groups after \X2\ (four digits, UTF-16) or \X4\ (eight digits) from i, up
// to its \X0\ or the end of the string, which closes it too. Returns the position after the run, or
// i when the run is malformed (a group that is not whole or not hexadecimal); then nothing is
// written and the run's text is read as it stands.
std::size_t decode_run(const char* s, std::size_t n, std::size_t i, std::size_t width, std::string& out) {
    const std::size_t mark = out.size();
    std::uint32_t pending_high = 0; // a UTF-16 high surrogate waiting for its low half
    std::size_t j = i;
    while (j < n && !at(s, n, j, "\\X0\\")) {
        std::uint32_t cp = 0;
        if (j + width > n || !read_hex(s + j, width, cp)) {
            out.resize(mark);
            return i;
        }
        j += width;
        if (width == 4 && cp >= 0xd800 && cp <= 0xdbff) {
            if (pending_high != 0) {
                append_utf8(out, 0xfffd);
            }
            pending_high = cp;
            continue;
        }
        if (width == 4 && cp >= 0xdc00 && cp <= 0xdfff && pending_high != 0) {
            cp = 0x10000 + ((pending_high - 0xd800) << 10) + (cp - 0xdc00);
            pending_high = 0;
        } else if (pending_high != 0) {
            append_utf8(out, 0xfffd);
            pending_high = 0;
        }
        append_utf8(out, cp);
    }
    if (pending_high != 0) {
        append_utf8(out, 0xfffd);
    }
    return j < n ? j + 4 : j;
}

} // namespace

void decode_string(const char* s, std::size_t n, std::string& out) {
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (c == '\'' && i + 1 < n && s[i + 1] == '\'') {
            out += '\'';
            i += 2;
            continue;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (at(s, n, i, "\\\\")) {
            out += '\\';
            i += 2;
            continue;
        }
        std::uint32_t b = 0;
        if (at(s, n, i, "\\X\\") && i + 4 < n && read_hex(s + i + 3, 2, b)) {
            append_utf8(out, b); // \X\hh: one byte of ISO 8859-1
            i += 5;
            continue;
        }
        if (at(s, n, i, "\\X2\\") || at(s, n, i, "\\X4\\")) {
            const std::size_t after = decode_run(s, n, i + 4, s[i + 2] == '2' ? 4 : 8, out);
            if (after != i + 4) {
                i = after;
                continue;
            }
            if (i + 4 == n) { // an empty run that the end of the string closes
                i = n;
                continue;
            }
            out.append(s + i, 4); // a malformed run: its text as written
            i += 4;
            continue;
        }
        if (at(s, n, i, "\\S\\") && i + 3 < n) {
            append_utf8(out, static_cast<unsigned char>(s[i + 3]) + 128u); // \S\c: c of the upper half
            i += 4;
            continue;
        }
        if (i + 3 < n && s[i + 1] == 'P' && s[i + 3] == '\\') {
            i += 4; // \P?\: a code page, which UTF-8 text does not need
            continue;
        }
        out += c;
        ++i;
    }
}

void encode_string(std::string& out, std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    out += '\'';
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\'') {
            out += "''";
            ++i;
        } else if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // One code point of UTF-8 as \X2\ (or \X4\ beyond the basic plane).
            std::uint32_t cp = c;
            std::size_t len = 1;
            if (c >= 0xf0 && i + 3 < s.size()) {
                cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3fu) << 12) |
                     ((static_cast<unsigned char>(s[i + 2]) & 0x3fu) << 6) |
                     (static_cast<unsigned char>(s[i + 3]) & 0x3fu);
                len = 4;
            } else if (c >= 0xe0 && i + 2 < s.size()) {
                cp = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3fu) << 6) |
                     (static_cast<unsigned char>(s[i + 2]) & 0x3fu);
                len = 3;
            } else if (c >= 0xc0 && i + 1 < s.size()) {
                cp = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3fu);
                len = 2;
            }
            const int digits = cp > 0xffff ? 8 : 4;
            out += digits == 8 ? "\\X4\\" : "\\X2\\";
            for (int k = digits - 1; k >= 0; --k) {
                out += hex[(cp >> (4 * k)) & 0xf];
            }
            out += "\\X0\\";
            i += len;
        }
    }
    out += '\'';
}

} // namespace IfcParse::detail
