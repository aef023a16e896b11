// The exchange-file text at the level of characters and tokens: character classes, blanks and
// comments, keywords, instance numbers, the extent of a parenthesised parameter list, escapes of
// strings, and the faults found in the text.
#pragma once

#include "Internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace IfcParse::detail {

// What a character can be; a character may be several of these.
enum CharBit : std::uint8_t {
    Space = 1,
    KeywordStart = 2, // a letter or '_'
    KeywordChar = 4,  // a letter, a digit, '_' or '-'
    Digit = 8,
    BlankStart = 16 // white space or the '/' that may open a comment
};

struct CharTable {
    std::uint8_t bits[256] = {};
    constexpr CharTable() {
        for (char x : {' ', '\t', '\r', '\n', '\f', '\v'}) {
            bits[static_cast<unsigned char>(x)] = Space | BlankStart;
        }
        bits[static_cast<unsigned char>('/')] = BlankStart;
        for (int x = 0; x < 256; ++x) {
            if ((x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z') || x == '_') {
                bits[x] |= KeywordStart | KeywordChar;
            }
            if (x >= '0' && x <= '9') {
                bits[x] |= KeywordChar | Digit;
            }
        }
        bits[static_cast<unsigned char>('-')] |= KeywordChar;
    }
    bool has(char c, CharBit b) const { return (bits[static_cast<unsigned char>(c)] & b) != 0; }
};
inline constexpr CharTable char_table;

inline bool is_space(char c) {
    return char_table.has(c, Space);
}
inline bool is_keyword_start(char c) {
    return char_table.has(c, KeywordStart);
}
inline bool is_keyword_char(char c) {
    return char_table.has(c, KeywordChar);
}
inline bool is_digit(char c) {
    return char_table.has(c, Digit);
}
inline bool may_start_blank(char c) {
    return char_table.has(c, BlankStart);
}

// A fault of the text at a position; its line is counted only when the fault is reported.
struct Failure {
    std::size_t pos;
    std::string what;
};

[[noreturn, gnu::cold]] void fail_at(const FileImpl& f, std::size_t pos, const std::string& what);
[[noreturn, gnu::cold]] void fail_at(const FileImpl& f, std::size_t pos, const char* what);
std::string failure_message(const FileImpl& f, const Failure& e);

bool skip_blank_from(const char* t, std::size_t n, std::size_t& p);

// Skips white space and comments from p; false (p at the comment) when a comment is not closed.
// Tokens mostly follow one another without a blank, which this tells without a call.
inline bool skip_blank(const char* t, std::size_t n, std::size_t& p) {
    return (p < n && !may_start_blank(t[p])) || skip_blank_from(t, n, p);
}

// Skips blanks from p and returns the position of c there; fails with `what` at any other text, at
// an unclosed comment or at the end of the text.
inline std::size_t expect_char(const FileImpl& f, std::size_t p, char c, const char* what) {
    if (!skip_blank(f.text, f.size, p) || p >= f.size || f.text[p] != c) {
        fail_at(f, p, what);
    }
    return p;
}

// Whether the keyword `word` stands at p as a whole word.
bool starts_with_word(const char* t, std::size_t n, std::size_t p, const char* word);

// The length of the keyword at p; 0 when there is none.
inline std::size_t keyword_length(const char* t, std::size_t n, std::size_t p) {
    if (p >= n || !is_keyword_start(t[p])) {
        return 0;
    }
    std::size_t q = p + 1;
#if defined(__SSE2__)
    // Entity and type names are long ("IFCPROPERTYSINGLEVALUE"): sixteen characters at a time.
    const __m128i a1 = _mm_set1_epi8('A' - 1), z1 = _mm_set1_epi8('Z' + 1), la1 = _mm_set1_epi8('a' - 1),
                  lz1 = _mm_set1_epi8('z' + 1), d1 = _mm_set1_epi8('0' - 1), d9 = _mm_set1_epi8('9' + 1),
                  under = _mm_set1_epi8('_'), dash = _mm_set1_epi8('-');
    while (q + 16 <= n) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + q));
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(b, a1), _mm_cmplt_epi8(b, z1));
        const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(b, la1), _mm_cmplt_epi8(b, lz1));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(b, d1), _mm_cmplt_epi8(b, d9));
        const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(b, under), _mm_cmpeq_epi8(b, dash));
        const int bits =
            ~_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(digit, other))) & 0xffff;
        if (bits != 0) {
            return q + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits))) - p;
        }
        q += 16;
    }
#endif
    while (q < n && is_keyword_char(t[q])) {
        ++q;
    }
    return q - p;
}

// The number of an instance, written after its '#' at p: p moves past the digits. Fails with
// `missing` when no digit stands at p, and when the number does not fit 31 bits.
inline std::uint32_t instance_number(const FileImpl& f, const char* t, std::size_t n, std::size_t& p,
                                     const char* missing) {
    if (p >= n || !is_digit(t[p])) {
        fail_at(f, p, missing);
    }
    std::uint64_t id = 0;
    do {
        id = id * 10 + static_cast<std::uint64_t>(t[p] - '0');
        if (id > 0x7fffffff) {
            fail_at(f, p, "Instance number too large");
        }
        ++p;
    } while (p < n && is_digit(t[p]));
    return static_cast<std::uint32_t>(id);
}

// The position after the parenthesis that closes the one at p, passing over strings, binaries and
// comments inside. Fails at unbalanced parentheses, at a ';' outside a string, and at the end of
// the text.
std::size_t scan_parameters(const FileImpl& f, std::size_t p);

// The first quote or backslash from q, or end: where a plain string ends or needs decoding.
inline std::size_t quote_or_backslash(const char* t, std::size_t q, std::size_t end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('\''), slash = _mm_set1_epi8('\\');
    while (q + 16 <= end) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + q));
        const int bits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, slash)));
        if (bits != 0) {
            return q + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
        }
        q += 16;
    }
#endif
    while (q < end && t[q] != '\'' && t[q] != '\\') {
        ++q;
    }
    return q;
}

// The position of the quote that closes a string whose body starts at q (a doubled quote stands for
// one inside the string), or end when the text ends before it.
inline std::size_t closing_quote(const char* t, std::size_t q, std::size_t end) {
    for (;;) {
        const void* quote = q < end ? std::memchr(t + q, '\'', end - q) : nullptr;
        if (quote == nullptr) {
            return end;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(quote) - t);
        if (at + 1 >= end || t[at + 1] != '\'') {
            return at;
        }
        q = at + 2;
    }
}

// The text of a string's body (between its quotes) with its escapes decoded to UTF-8.
void decode_string(const char* s, std::size_t n, std::string& out);
// A string's UTF-8 text written with escapes, between quotes: doubled quotes and backslashes,
// characters outside printable ASCII as \X2\ or \X4\ runs.
void encode_string(std::string& out, std::string_view s);

} // namespace IfcParse::detail
