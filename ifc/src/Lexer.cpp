// Characters and tokens of the exchange-file text: blanks, words, faults and the extent of a
// parameter list.
#include "Lexer.h"

#include <algorithm>
#include <cstring>

namespace IfcParse::detail {

// Moves through the exchange-file text by byte offset and throws a Failure at the offset where the
// text goes wrong. Blanks and comments are skipped together, keywords are compared as whole words,
// and scan_parameters finds where a parenthesised list ends without interpreting its values. A
// fault carries only its position, cut to the text size, so that failure_message can later count
// the newlines before it without reading past the end.
void fail_at(const FileImpl& f, std::size_t pos, const std::string& what) {
    throw Failure{std::min(pos, f.size), what};
}

void fail_at(const FileImpl& f, std::size_t pos, const char* what) {
    throw Failure{std::min(pos, f.size), what};
}

std::string failure_message(const FileImpl& f, const Failure& e) {
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(f.text, f.text + e.pos, '\n'));
    return e.what + " at line " + std::to_string(line);
}

bool skip_blank_from(const char* t, std::size_t n, std::size_t& p) {
    for (;;) {
        while (p < n && is_space(t[p])) {
            ++p;
        }
        if (p + 1 >= n || t[p] != '/' || t[p + 1] != '*') {
            return true;
        }
        const void* end = p + 2 < n ? ::memmem(t + p + 2, n - p - 2, "*/", 2) : nullptr;
        if (end == nullptr) {
            return false;
        }
        p = static_cast<std::size_t>(static_cast<const char*>(end) - t) + 2;
    }
}

bool starts_with_word(const char* t, std::size_t n, std::size_t p, const char* word) {
    const std::size_t len = std::strlen(word);
    if (p + len > n || std::memcmp(t + p, word, len) != 0) {
        return false;
    }
    // IFCWALL must not match the front of IFCWALLTYPE, so the next character, if there is one, may
    // not continue a keyword.
    return p + len == n || !is_keyword_char(t[p + len]);
}

namespace {

// What the parameter scanner must look at; every other character is passed over.
enum ScanClass : std::uint8_t { Plain, Open, Close, Quote, DoubleQuote, Slash, Semicolon };

struct ScanTable {
    // Zero is Plain, so only the six special characters need an entry. The index is made unsigned
    // because a char may be negative for bytes above 127.
    ScanClass of[256] = {};
    constexpr ScanTable() {
        of[static_cast<unsigned char>('(')] = Open;
        of[static_cast<unsigned char>(')')] = Close;
        of[static_cast<unsigned char>('\'')] = Quote;
        of[static_cast<unsigned char>('"')] = DoubleQuote;
        of[static_cast<unsigned char>('/')] = Slash;
        of[static_cast<unsigned char>(';')] = Semicolon;
    }
    ScanClass operator[](char c) const { return of[static_cast<unsigned char>(c)]; }
};
constexpr ScanTable scan_class;

// The first position from p that is not Plain. Most of a data section is plain text between
// these characters, so it is passed over sixteen bytes at a time.
std::size_t skip_plain(const char* t, std::size_t n, std::size_t p) {
#if defined(__SSE2__)
    // These six characters must stay the same as in ScanTable; one missing here could be passed
    // over unseen.
    const __m128i open = _mm_set1_epi8('('), close = _mm_set1_epi8(')'), quote = _mm_set1_epi8('\''),
                  dquote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('/'), semi = _mm_set1_epi8(';');
    while (p + 16 <= n) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p));
        const __m128i m =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, open), _mm_cmpeq_epi8(b, close)),
                                      _mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, dquote))),
                         _mm_or_si128(_mm_cmpeq_epi8(b, slash), _mm_cmpeq_epi8(b, semi)));
        const int bits = _mm_movemask_epi8(m);
        if (bits != 0) {
            // The lowest set bit is the first match: hits at bytes 3 and 7 give 0x88, which has 3
            // trailing zeros.
            return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
        }
        p += 16;
    }
#endif
    while (p < n && scan_class[t[p]] == Plain) {
        ++p;
    }
    return p;
}

} // namespace

// For "(1,(2,3),'a)')" the depth goes 1, 2, 1, the quoted parenthesis is jumped over, and the one
// at offset 13 brings the depth to 0, so 14 is returned.
std::size_t scan_parameters(const FileImpl& f, std::size_t p) {
    const char* t = f.text;
    const std::size_t n = f.size;
    const std::size_t start = p;
    std::size_t depth = 0;
    while (p < n) {
        switch (scan_class[t[p]]) {
        case Plain:
            p = skip_plain(t, n, p + 1);
            break;
        case Open:
            ++depth;
            ++p;
            break;
        case Close:
            if (depth == 0) {
                fail_at(f, p, "Unbalanced parentheses");
            }
            --depth;
            ++p;
            if (depth == 0) {
                return p;
            }
            break;
        case Quote: {
            const std::size_t q = closing_quote(t, p + 1, n);
            if (q == n) {
                // Reported at the start of the list, since an unclosed quote runs on to the end of
                // the text.
                fail_at(f, start, "Unterminated string");
            }
            p = q + 1;
            break;
        }
        case DoubleQuote: {
            const void* q = p + 1 < n ? std::memchr(t + p + 1, '"', n - p - 1) : nullptr;
            if (q == nullptr) {
                fail_at(f, start, "Unterminated binary value");
            }
            p = static_cast<std::size_t>(static_cast<const char*>(q) - t) + 1;
            break;
        }
        case Slash:
            if (p + 1 < n && t[p + 1] == '*') {
                if (!skip_blank(t, n, p)) {
                    fail_at(f, p, "Unterminated comment");
                }
            } else {
                // A lone slash is stepped over here; skip_blank would return true without moving
                // p, and the loop would not end.
                ++p;
            }
            break;
        case Semicolon:
            fail_at(f, p, "Unbalanced parentheses before ';'");
        }
    }
    fail_at(f, start, "Unexpected end of file inside an instance");
}

} // namespace IfcParse::detail
