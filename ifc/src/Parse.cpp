// Reading the exchange-file text: the header, the index of the data section and the values of one
// instance.
#include "Internal.h"

#include "ifcparse/Ifc4.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

namespace IfcParse::detail {

namespace {

// Character classes: 1 space, 2 keyword start, 4 keyword character, 8 digit, 16 space or '/'.
struct CharTable {
    std::uint8_t c[256] = {};
    // Digits and '-' are keyword characters but not keyword starts, so "ISO-10303-21" reads as one
    // word while "-5" and "12" can't begin one. Bytes from 0x80 up keep class 0 and so end a
    // keyword or a run of blanks.
    CharTable() {
        for (char x : {' ', '\t', '\r', '\n', '\f', '\v'}) {
            c[static_cast<unsigned char>(x)] = 1 | 16;
        }
        // '/' gets only the 16 bit: it may open a comment, so may_be_blank lets it through to
        // skip_blank, while is_space still rejects it. A '/' that opens no comment is left in
        // place by skip_blank for the caller to reject.
        c[static_cast<unsigned char>('/')] = 16;
        for (int x = 0; x < 256; ++x) {
            bool letter = (x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z') || x == '_';
            bool digit = x >= '0' && x <= '9';
            if (letter) {
                c[x] |= 2 | 4;
            }
            if (digit) {
                c[x] |= 4 | 8;
            }
        }
        c[static_cast<unsigned char>('-')] |= 4;
    }
};
// Filled once during static initialisation and constant afterwards, so the reader threads can
// share it without a lock.
const CharTable char_table;

inline bool is_space(char c) {
    return (char_table.c[static_cast<unsigned char>(c)] & 1) != 0;
}
inline bool is_keyword_start(char c) {
    return (char_table.c[static_cast<unsigned char>(c)] & 2) != 0;
}
inline bool is_keyword_char(char c) {
    return (char_table.c[static_cast<unsigned char>(c)] & 4) != 0;
}
inline bool may_be_blank(char c) {
    return (char_table.c[static_cast<unsigned char>(c)] & 16) != 0;
}
inline bool is_digit(char c) {
    return (char_table.c[static_cast<unsigned char>(c)] & 8) != 0;
}

// A fault of the text at a position; its line is counted only when the fault is reported.
struct Failure {
    std::size_t pos;
    std::string what;
};

[[noreturn]] void fail_at(const FileImpl& f, std::size_t pos, const std::string& what) {
    // Callers may have stepped past the end before noticing a fault. Clamping to f.size keeps the
    // newline count in failure_message inside the text.
    throw Failure{std::min(pos, f.size), what};
}

std::string failure_message(const FileImpl& f, const Failure& e) {
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(f.text, f.text + e.pos, '\n'));
    return e.what + " at line " + std::to_string(line);
}

// Skips white space and comments; false at an unterminated comment.
bool skip_blank(const char* t, std::size_t n, std::size_t& p) {
    for (;;) {
        while (p < n && is_space(t[p])) {
            ++p;
        }
        if (p + 1 < n && t[p] == '/' && t[p + 1] == '*') {
            const char* end = nullptr;
            for (std::size_t q = p + 2; q + 1 < n; ++q) {
                if (t[q] == '*' && t[q + 1] == '/') {
                    end = t + q;
                    break;
                }
            }
            if (end == nullptr) {
                return false;
            }
            p = static_cast<std::size_t>(end - t) + 2;
            continue;
        }
        return true;
    }
}

// Matches whole words only, with case: "DATA" is found in "DATA;" and "DATA(" but not in
// "DATABASE" or "DATA-1", because letters, digits, '_' and '-' would continue the word. The end of
// the text also counts as a word end.
bool starts_with_word(const char* t, std::size_t n, std::size_t p, const char* word) {
    std::size_t len = std::strlen(word);
    if (p + len > n || std::memcmp(t + p, word, len) != 0) {
        return false;
    }
    return p + len == n || !is_keyword_char(t[p + len]);
}

// Character classes of the instance scanner: 0 plain, 1 '(', 2 ')', 3 quote, 4 double quote, 5 '/',
// 6 ';'.
struct ScanTable {
    std::uint8_t c[256] = {};
    ScanTable() {
        c[static_cast<unsigned char>('(')] = 1;
        c[static_cast<unsigned char>(')')] = 2;
        c[static_cast<unsigned char>('\'')] = 3;
        c[static_cast<unsigned char>('"')] = 4;
        c[static_cast<unsigned char>('/')] = 5;
        c[static_cast<unsigned char>(';')] = 6;
    }
};
const ScanTable scan_table;

// The first position from p that holds a character the scanner must look at.
std::size_t skip_plain(const char* t, std::size_t n, std::size_t p) {
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('('), close = _mm_set1_epi8(')'), quote = _mm_set1_epi8('\''),
                  dquote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('/'), semi = _mm_set1_epi8(';');
    // Loads a block only when all 16 bytes lie inside the text; the remaining bytes are left to
    // the scalar loop below, so nothing is read past n.
    while (p + 16 <= n) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p));
        const __m128i m =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, open), _mm_cmpeq_epi8(b, close)),
                                      _mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, dquote))),
                         _mm_or_si128(_mm_cmpeq_epi8(b, slash), _mm_cmpeq_epi8(b, semi)));
        const int bits = _mm_movemask_epi8(m);
        if (bits != 0) {
            // The lowest set bit is the first match in the block. With matches at bytes 5 and 9
            // the mask is 0x220, which has 5 trailing zeros, so the answer is p + 5.
            return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
        }
        p += 16;
    }
#endif
    while (p < n && scan_table.c[static_cast<unsigned char>(t[p])] == 0) {
        ++p;
    }
    return p;
}

// From the opening parenthesis at p, finds the matching one; returns the position after it.
std::size_t scan_parameters(const FileImpl& f, std::size_t p) {
    const char* t = f.text;
    const std::size_t n = f.size;
    const std::size_t start = p;
    std::size_t depth = 0;
    while (p < n) {
        switch (scan_table.c[static_cast<unsigned char>(t[p])]) {
        case 0:
            ++p;
            p = skip_plain(t, n, p);
            break;
        case 1:
            ++depth;
            ++p;
            break;
        case 2:
            if (depth == 0) {
                fail_at(f, p, "Unbalanced parentheses");
            }
            --depth;
            ++p;
            if (depth == 0) {
                return p;
            }
            break;
        case 3: {
            ++p;
            for (;;) {
                const void* q = p < n ? std::memchr(t + p, '\'', n - p) : nullptr;
                // An open string may run to the end of the file before it is noticed, so the fault
                // is placed at the start of the parameters, near the real cause, and not where the
                // search gave up.
                if (q == nullptr) {
                    fail_at(f, start, "Unterminated string");
                }
                p = static_cast<std::size_t>(static_cast<const char*>(q) - t) + 1;
                // A doubled quote stands for one quote inside the string, so the search goes on
                // after the pair. In 'it''s' the quote after "it" is followed by another and
                // doesn't close the string.
                if (p < n && t[p] == '\'') {
                    ++p;
                    continue;
                }
                break;
            }
            break;
        }
        case 4: {
            const void* q = p + 1 < n ? std::memchr(t + p + 1, '"', n - p - 1) : nullptr;
            if (q == nullptr) {
                fail_at(f, start, "Unterminated binary value");
            }
            p = static_cast<std::size_t>(static_cast<const char*>(q) - t) + 1;
            break;
        }
        case 5:
            if (p + 1 < n && t[p + 1] == '*') {
                if (!skip_blank(t, n, p)) {
                    fail_at(f, p, "Unterminated comment");
                }
            } else {
                ++p;
            }
            break;
        default:
            // A semicolon outside strings and comments ends an instance, so meeting one with
            // parentheses still open means one is missing. Stopping here keeps the fault at this
            // instance instead of swallowing the ones that follow.
            fail_at(f, p, "Unbalanced parentheses before ';'");
        }
    }
    fail_at(f, start, "Unexpected end of file inside an instance");
}

// Reads a keyword at p; returns its length (0 when there is none).
std::size_t keyword_length(const char* t, std::size_t n, std::size_t p) {
    if (p >= n || !is_keyword_start(t[p])) {
        return 0;
    }
    std::size_t q = p + 1;
#if defined(__SSE2__)
    // Letters, digits, '_' and '-', sixteen at a time.
    const __m128i a1 = _mm_set1_epi8('A' - 1), z1 = _mm_set1_epi8('Z' + 1), la1 = _mm_set1_epi8('a' - 1),
                  lz1 = _mm_set1_epi8('z' + 1), d1 = _mm_set1_epi8('0' - 1), d9 = _mm_set1_epi8('9' + 1),
                  under = _mm_set1_epi8('_'), dash = _mm_set1_epi8('-');
    while (q + 16 <= n) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + q));
        // The comparisons are signed, so bytes from 0x80 up count as negative and fail each lower
        // bound. That rejects them as keyword characters, just as the table does.
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(b, a1), _mm_cmplt_epi8(b, z1));
        const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(b, la1), _mm_cmplt_epi8(b, lz1));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(b, d1), _mm_cmplt_epi8(b, d9));
        const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(b, under), _mm_cmpeq_epi8(b, dash));
        // The mask is inverted so that a set bit marks a byte that can't belong to the keyword;
        // the lowest one is where it ends. The 0xffff drops the upper bits that the inversion also
        // sets.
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

// The most specific entity of a complex instance "(A(...)B(...))" starting at p.
std::uint16_t complex_entity(const FileImpl& f, std::size_t p, std::size_t end) {
    const char* t = f.text;
    std::vector<const entity*> parts;
    ++p;
    while (p < end) {
        if (!skip_blank(t, end, p)) {
            return no_decl;
        }
        if (t[p] == ')') {
            break;
        }
        std::size_t k = keyword_length(t, end, p);
        if (k == 0) {
            return no_decl;
        }
        int d = f.index->find(t + p, k);
        if (d < 0 || f.schema->declarations()[static_cast<std::size_t>(d)]->as_entity() == nullptr) {
            return no_decl;
        }
        parts.push_back(f.schema->declarations()[static_cast<std::size_t>(d)]->as_entity());
        p += k;
        if (!skip_blank(t, end, p) || p >= end || t[p] != '(') {
            return no_decl;
        }
        try {
            // The scan isn't limited by end, and its Failure is turned into no_decl here so that
            // working out the entity can't make the indexing of the file fail.
            p = scan_parameters(f, p);
        } catch (const Failure&) {
            return no_decl;
        }
    }
    for (const entity* cand : parts) {
        bool all = true;
        for (const entity* other : parts) {
            // A candidate is also compared with itself. For parts A, B and C where C derives from
            // B and B from A, only C passes all three tests. Two unrelated leaf entities leave no
            // candidate that passes.
            all = all && cand->is(*other);
        }
        if (all) {
            return static_cast<std::uint16_t>(cand->index_in_schema());
        }
    }
    return no_decl;
}

// ---- values -----------------------------------------------------------------------------------

void append_utf8(std::string& out, std::uint32_t cp) {
    // Lone surrogates and values beyond 0x10ffff have no valid UTF-8 form, so they become the
    // replacement character U+FFFD and the output stays well formed.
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

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads exactly n digits of either case, most significant first: "00E4" gives 0xE4. The caller
// must make sure n characters are there, and n may be at most 8, or the leading digits would be
// shifted out of the 32 bits. After a failure out holds only a partial value.
bool read_hex(const char* s, std::size_t n, std::uint32_t& out) {
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int h = hex_value(s[i]);
        if (h < 0) {
            return false;
        }
        out = (out << 4) | static_cast<std::uint32_t>(h);
    }
    return true;
}

// A cursor over one parenthesised text between p_ and end_, used for the FILE_SCHEMA entry and for
// single instances. Results go to the arena of the file, while values under construction wait on
// f_.scratch, a stack shared by all nesting levels. Plain strings, binaries and enumeration items
// aren't copied: their values point into the file text, which must therefore outlive them.
class InstanceParser {
public:
    InstanceParser(FileImpl& f, std::size_t begin, std::size_t end)
        : f_(f), t_(f.text), p_(begin), end_(end) {}

    // Parses "(" values ")" at the current position into an arena array.
    const Value* parameters(const std::vector<const Hint*>* hints, std::uint32_t& count,
                            std::uint32_t depth) {
        expect('(');
        // Remembers the height of the scratch stack. Nested lists push above this mark and cut
        // back to their own before returning, so what lies above it at the end is exactly this
        // level's values.
        const std::size_t mark = f_.scratch.size();
        blank();
        if (peek() == ')') {
            ++p_;
            count = 0;
            // Even an empty list gets room for one Value, so the returned pointer is backed by an
            // allocation. The element isn't set, and count 0 tells the caller not to read it.
            return static_cast<Value*>(f_.arena.allocate(sizeof(Value), alignof(Value)));
        }
        for (std::size_t k = 0;; ++k) {
            // Unset values, strings and references directly; the rest through value().
            const char first = peek();
            Value item;
            if (first == '$') {
                // The default-made item is stored as it is and stands for the unset value.
                ++p_;
            } else if (first == '\'') {
                item = string_value();
            } else if (first == '#') {
                item = reference();
            } else {
                const Hint* h = &any_hint;
                if (hints != nullptr && k < hints->size()) {
                    h = (*hints)[k];
                }
                item = value(*h, depth + 1);
            }
            f_.scratch.push_back(item);
            char c = peek();
            if (c != ',' && c != ')') {
                blank();
                c = peek();
            }
            // Steps over the separator before it is checked. At the end of the text peek() gives
            // '\0', which is neither ',' nor ')', so the loop ends with a fault instead of running
            // on.
            ++p_;
            if (c == ')') {
                break;
            }
            if (c != ',') {
                error("Expected ',' or ')'");
            }
        }
        return store(mark, count);
    }

    void finish() {
        blank();
        if (p_ != end_) {
            error("Unexpected text after the parameters");
        }
    }

    [[noreturn, gnu::noinline, gnu::cold]] void error(const char* what) const { fail_at(f_, p_, what); }
    [[noreturn, gnu::noinline, gnu::cold]] void error(const std::string& what) const {
        fail_at(f_, p_, what);
    }

    std::size_t pos() const { return p_; }
    void set_pos(std::size_t p) { p_ = p; }
    // Returns at once for a character that can begin neither a space nor a comment, the usual case
    // between values. Only the others pay for the full skip.
    void blank() {
        if (p_ < end_ && !may_be_blank(t_[p_])) {
            return;
        }
        if (!skip_blank(t_, end_, p_)) {
            error("Unterminated comment");
        }
    }
    // The '\0' returned at the end matches none of the characters the parser looks for, so callers
    // can test the result without a separate bounds check.
    char peek() const { return p_ < end_ ? t_[p_] : '\0'; }
    void expect(char c) {
        if (p_ < end_ && t_[p_] == c) {
            ++p_;
            return;
        }
        expect_slow(c);
    }
    [[gnu::noinline]] void expect_slow(char c) {
        blank();
        if (peek() != c) {
            error(std::string("Expected '") + c + "'");
        }
        ++p_;
    }
    // Returns the length only and leaves the position at the start of the keyword, so the caller
    // can still look the name up before moving on with set_pos.
    std::size_t keyword() {
        blank();
        std::size_t k = keyword_length(t_, end_, p_);
        if (k == 0) {
            error("Expected a keyword");
        }
        return k;
    }

private:
    // Moves the values pushed since mark into the arena.
    const Value* store(std::size_t mark, std::uint32_t& count) {
        const std::size_t n = f_.scratch.size() - mark;
        auto* out = static_cast<Value*>(f_.arena.allocate(sizeof(Value) * (n == 0 ? 1 : n), alignof(Value)));
        std::copy(f_.scratch.begin() + static_cast<std::ptrdiff_t>(mark), f_.scratch.end(), out);
        f_.scratch.resize(mark);
        count = static_cast<std::uint32_t>(n);
        return out;
    }

    // Moves the values pushed since mark into a list record in the arena.
    Value store_list(std::size_t mark) {
        const std::size_t n = f_.scratch.size() - mark;
        // The count and the items share one allocation, with the items placed behind the record,
        // so a list value needs just the single pointer that Value::pointer can hold.
        auto* rec =
            static_cast<ListRec*>(f_.arena.allocate(sizeof(ListRec) + sizeof(Value) * n, alignof(ListRec)));
        rec->count = static_cast<std::uint32_t>(n);
        rec->reserved = 0;
        std::copy(f_.scratch.begin() + static_cast<std::ptrdiff_t>(mark), f_.scratch.end(), rec->items());
        f_.scratch.resize(mark);
        return Value::pointer(Value::TList, rec);
    }

    // Chooses by the first character after blanks. The hint matters only where the text alone is
    // ambiguous: whole numbers, the items .T., .F. and .U., and the elements of lists. Lists and
    // typed values call back here with depth + 1, so max_depth bounds the recursion and the stack
    // used on deeply nested input.
    Value value(const Hint& h, std::uint32_t depth) {
        if (depth > max_depth) {
            error("Values nested too deeply");
        }
        blank();
        char c = peek();
        if (c == '$') {
            ++p_;
            return Value::null();
        }
        if (c == '*') {
            ++p_;
            return Value::derived();
        }
        if (c == '#') {
            return reference();
        }
        if (c == '\'') {
            return string_value();
        }
        if (c == '"') {
            std::size_t q = p_ + 1;
            while (q < end_ && t_[q] != '"') {
                ++q;
            }
            if (q >= end_) {
                error("Unterminated binary value");
            }
            // The value points at the first digit after the opening quote and no length is stored;
            // Value::text() finds the end again by looking for the closing quote. The check above
            // makes sure there is one.
            Value v = Value::pointer(Value::TBinary, t_ + p_ + 1);
            p_ = q + 1;
            return v;
        }
        if (c == '.') {
            std::size_t q = p_ + 1;
            while (q < end_ && is_keyword_char(t_[q])) {
                ++q;
            }
            // The item needs at least one character and a closing '.', which Value::text() later
            // relies on to find its end. So ".." and ".ABC" are both faults.
            if (q >= end_ || t_[q] != '.' || q == p_ + 1) {
                error("Malformed enumeration value");
            }
            std::string_view item(t_ + p_ + 1, q - p_ - 1);
            p_ = q + 1;
            bool t = item == "T", fls = item == "F", u = item == "U";
            // .T. and .F. become a Bool where the hint allows it, but under a logical hint they
            // become a Logical instead. Under other hints, such as that of an enumeration with an
            // item named T, the text is kept as an Enum.
            if ((h.kind == H_Bool || h.kind == H_Any || h.kind == H_Select) && (t || fls)) {
                return Value::tagged(Value::TBool, t ? 1 : 0);
            }
            if ((h.kind == H_Logical || h.kind == H_Bool || h.kind == H_Any || h.kind == H_Select) &&
                (t || fls || u)) {
                // The payload is 1 for .T., 0 for .F. and 2 for .U.; append_value uses the same
                // numbers to write them back. A .U. where a Bool was expected also ends up here,
                // since a Bool has no third state.
                return Value::tagged(Value::TLogical, t ? 1 : (fls ? 0 : 2));
            }
            return Value::pointer(Value::TEnum, item.data());
        }
        if (c == '(') {
            // The element hint is handed down so that nested lists are read by their own type.
            // With a list of lists of reals, "((1,2))" gives reals at the innermost level. A list
            // where the hint expects none is still accepted, with its elements read under
            // any_hint.
            const Hint* el = h.kind == H_List && h.element != nullptr ? h.element : &any_hint;
            expect('(');
            const std::size_t mark = f_.scratch.size();
            blank();
            if (peek() == ')') {
                ++p_;
            } else {
                for (;;) {
                    Value item = value(*el, depth + 1);
                    f_.scratch.push_back(item);
                    blank();
                    char d = peek();
                    ++p_;
                    if (d == ')') {
                        break;
                    }
                    if (d != ',') {
                        error("Expected ',' or ')' in a list");
                    }
                }
            }
            return store_list(mark);
        }
        if (c == '-' || c == '+' || is_digit(c)) {
            return number(h);
        }
        if (is_keyword_start(c)) {
            return typed_value(depth);
        }
        error("Unexpected character in a value");
    }

    // A typed value such as IFCLABEL('x') at the current position.
    [[gnu::noinline]] Value typed_value(std::uint32_t depth) {
        // The caller has seen a keyword start at p_, so the length is at least 1. The name is
        // resolved before the cursor moves, which places a fault about an unknown type at its
        // first character.
        std::size_t k = keyword_length(t_, end_, p_);
        if (f_.schema == nullptr) {
            error("Typed value in a file of an unknown schema");
        }
        int d = f_.find_keyword(t_ + p_, k);
        if (d < 0) {
            error("Unknown type " + std::string(t_ + p_, k));
        }
        const declaration* decl = f_.schema->declarations()[static_cast<std::size_t>(d)];
        // Only declared types and enumerations may wrap a value. An entity name in this position
        // is rejected, since instances are referred to by number.
        if (decl->as_type_declaration() == nullptr && decl->as_enumeration_type() == nullptr) {
            error(decl->name() + " cannot be used as a typed value");
        }
        p_ += k;
        expect('(');
        Typed* typed = f_.allocate_typed();
        // The inner value is read with the hint of the named type, not the one of the surrounding
        // attribute. This is how a whole number inside a real-valued type becomes a real even when
        // the attribute itself is a select.
        typed->inner = value(*f_.index->decl_hint[static_cast<std::size_t>(d)], depth + 1);
        expect(')');
        f_.make_typed(typed, decl);
        return Value::pointer(Value::TTyped, typed);
    }

    // First finds the extent of the number by hand, then lets from_chars convert exactly that
    // range. At least one digit is needed before an optional '.', so "3." and "3.E5" are accepted
    // while "-.5" is malformed.
    Value number(const Hint& h) {
        std::size_t q = p_;
        if (t_[q] == '-' || t_[q] == '+') {
            ++q;
        }
        std::size_t digits = q;
        while (q < end_ && is_digit(t_[q])) {
            ++q;
        }
        if (q == digits) {
            error("Malformed number");
        }
        bool real = false;
        if (q < end_ && t_[q] == '.') {
            real = true;
            ++q;
            while (q < end_ && is_digit(t_[q])) {
                ++q;
            }
        }
        if (q < end_ && (t_[q] == 'E' || t_[q] == 'e')) {
            real = true;
            ++q;
            if (q < end_ && (t_[q] == '-' || t_[q] == '+')) {
                ++q;
            }
            std::size_t ed = q;
            while (q < end_ && is_digit(t_[q])) {
                ++q;
            }
            if (q == ed) {
                error("Malformed exponent");
            }
        }
        Value v;
        // from_chars doesn't accept a leading '+', so it is left out of the range; a '-' stays in.
        const char* b = t_ + p_ + (t_[p_] == '+' ? 1 : 0);
        const char* e = t_ + q;
        // A number without point or exponent is an integer unless the hint asks for a real: "3"
        // becomes the integer 3 under any_hint but 3.0 under a real one. "3." is a real under each
        // hint.
        if (!real && h.kind != H_Real) {
            std::int64_t i = 0;
            auto r = std::from_chars(b, e, i);
            if (r.ec != std::errc() || r.ptr != e) {
                error("Integer out of range");
            }
            // Small integers are kept inside the Value itself, masked so that the sign bits of a
            // negative number don't run into the tag. Numbers outside the range but within 64 bits
            // go into an arena box. Beyond 64 bits from_chars fails and the number is reported.
            if (i >= Value::small_min && i <= Value::small_max) {
                v = Value::tagged(Value::TInt, static_cast<std::uint64_t>(i) & Value::payload_mask);
            } else {
                auto* box = static_cast<std::int64_t*>(
                    f_.arena.allocate(sizeof(std::int64_t), alignof(std::int64_t)));
                *box = i;
                v = Value::pointer(Value::TIntBox, box);
            }
        } else {
            double d = 0;
            auto r = std::from_chars(b, e, d);
            if (r.ec == std::errc::result_out_of_range) {
                // from_chars leaves d unchanged; keep the sign of the overflow or underflow.
                bool neg = *b == '-';
                bool tiny = false;
                // The sign of the exponent tells the two cases apart: 1E400 becomes infinity and
                // 1E-400 becomes zero, each with the sign of the number. An extreme real therefore
                // doesn't make the instance unreadable.
                for (const char* x = b; x < e; ++x) {
                    if (*x == 'E' || *x == 'e') {
                        tiny = x + 1 < e && x[1] == '-';
                        break;
                    }
                }
                d = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
            } else if (r.ec != std::errc() || r.ptr != e) {
                error("Malformed real");
            }
            v = Value::real(d);
        }
        p_ = q;
        return v;
    }

    // An instance number "#123" at the current position.
    Value reference() {
        std::size_t q = p_ + 1;
        if (q >= end_ || !is_digit(t_[q])) {
            p_ = q;
            error("Expected an instance number after '#'");
        }
        std::int64_t id = 0;
        while (q < end_ && is_digit(t_[q])) {
            id = id * 10 + (t_[q] - '0');
            // Tested after each digit, so id can't overflow however many digits follow. 2147483647
            // is the largest number accepted; read_instances applies the same limit where
            // instances are defined.
            if (id > 0x7fffffff) {
                p_ = q;
                error("Instance number too large");
            }
            ++q;
        }
        p_ = q;
        return Value::ref(id);
    }

    // The first quote or backslash from q, or end.
    static std::size_t quote_or_backslash(const char* t, std::size_t q, std::size_t end) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('\''), slash = _mm_set1_epi8('\\');
        while (q + 16 <= end) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + q));
            const int bits =
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, slash)));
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

    // Takes the short way when the string has neither a backslash nor a doubled quote: the value
    // then points straight at the text and nothing is copied. Value::text() depends on this, since
    // it takes the first quote it finds as the end.
    Value string_value() {
        const std::size_t start = ++p_;
        const std::size_t at = quote_or_backslash(t_, start, end_);
        // The search stops at a backslash as well, so reaching a quote proves that no escape came
        // before it. A second quote directly after means a doubled one, and the string goes to
        // escaped_string.
        if (at < end_ && t_[at] == '\'' && (at + 1 >= end_ || t_[at + 1] != '\'')) {
            p_ = at + 1;
            return Value::pointer(Value::TText, t_ + start);
        }
        return escaped_string(start);
    }

    // A string with doubled quotes or backslashes, decoded into the arena.
    [[gnu::noinline]] Value escaped_string(std::size_t start) {
        std::size_t q = start;
        for (;;) {
            // Looks for the real end from the start of the string, jumping over doubled quotes,
            // before anything is decoded. decode() then gets a body whose bounds are known.
            const void* quote = q < end_ ? std::memchr(t_ + q, '\'', end_ - q) : nullptr;
            if (quote == nullptr) {
                error("Unterminated string");
            }
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(quote) - t_);
            if (at + 1 < end_ && t_[at + 1] == '\'') {
                q = at + 2;
                continue;
            }
            q = at;
            break;
        }
        p_ = q + 1;
        std::string out;
        decode(t_ + start, q - start, out);
        // Header, text and a closing zero share one allocation. The length is stored because
        // decoded text may itself contain quotes, or zero bytes from an escape, so its end can't
        // be found by searching.
        auto* rec = static_cast<StringRec*>(
            f_.arena.allocate(sizeof(StringRec) + out.size() + 1, alignof(StringRec)));
        rec->length = static_cast<std::uint32_t>(out.size());
        char* mem = reinterpret_cast<char*>(rec + 1);
        std::memcpy(mem, out.data(), out.size());
        mem[out.size()] = '\0';
        return Value::pointer(Value::TString, rec);
    }

    // Decodes the escapes of a string's body: '' and \\, \X2\..\X0\, \X4\..\X0\, \X\hh, \S\c, \P?\.
    static void decode(const char* s, std::size_t n, std::string& out) {
        // The body is a good estimate of the size needed: the doubled quotes and escapes decoded
        // here take more characters in the file than bytes in the result.
        out.reserve(n);
        std::size_t i = 0;
        while (i < n) {
            char c = s[i];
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
            if (i + 1 < n && s[i + 1] == '\\') {
                out += '\\';
                i += 2;
                continue;
            }
            if (i + 3 < n && s[i + 1] == 'X' && s[i + 2] == '\\') {
                std::uint32_t b = 0;
                if (i + 4 < n && read_hex(s + i + 3, 2, b)) {
                    // The two digits are taken as a code point, not as a raw byte: \X\E4 yields
                    // U+00E4, which is two bytes in UTF-8.
                    append_utf8(out, b);
                    i += 5;
                    continue;
                }
            }
            if (i + 3 < n && s[i + 1] == 'X' && (s[i + 2] == '2' || s[i + 2] == '4') && s[i + 3] == '\\') {
                const std::size_t width = s[i + 2] == '2' ? 4 : 8;
                std::size_t j = i + 4;
                std::uint32_t pending_high = 0;
                bool ok = false;
                while (j < n) {
                    if (s[j] == '\\') {
                        ok = j + 3 < n && s[j + 1] == 'X' && s[j + 2] == '0' && s[j + 3] == '\\';
                        break;
                    }
                    if (j + width > n) {
                        break;
                    }
                    std::uint32_t cp = 0;
                    if (!read_hex(s + j, width, cp)) {
                        break;
                    }
                    j += width;
                    if (width == 4 && cp >= 0xd800 && cp <= 0xdbff) {
                        if (pending_high != 0) {
                            append_utf8(out, 0xfffd);
                        }
                        // Holds a high surrogate until the next group shows whether its partner
                        // follows. Only the four-digit form needs this, as eight digits can hold
                        // any code point directly.
                        pending_high = cp;
                        continue;
                    }
                    if (width == 4 && cp >= 0xdc00 && cp <= 0xdfff && pending_high != 0) {
                        // Joins a surrogate pair into one code point. For D83D DE00 it is 0x10000
                        // + (0x3D << 10) + 0x200 = 0x1F600.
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
                if (ok) {
                    i = j + 4;
                    continue;
                }
                // Malformed: keep the rest of the sequence as written.
                out.append(s + i, j - i);
                i = j;
                continue;
            }
            if (i + 3 < n && s[i + 1] == 'S' && s[i + 2] == '\\') {
                append_utf8(out, static_cast<unsigned char>(s[i + 3]) + 128u);
                i += 4;
                continue;
            }
            if (i + 3 < n && s[i + 1] == 'P' && s[i + 3] == '\\') {
                i += 4;
                continue;
            }
            // A backslash that begins none of the forms above is kept as it stands, so an unknown
            // escape passes through as text and doesn't fail the instance.
            out += c;
            ++i;
        }
    }

    FileImpl& f_;
    const char* t_;
    std::size_t p_;
    std::size_t end_;
};

// Checks the shape of each header entity, a name, a parenthesised list and a ';', but reads values
// only for FILE_SCHEMA. It leaves p after the ';' of ENDSEC. The schema name has to be known
// before the data section is read, because slots are resolved against it.
void parse_header(FileImpl& f, std::size_t& p) {
    const char* t = f.text;
    const std::size_t n = f.size;
    for (;;) {
        if (!skip_blank(t, n, p) || p >= n) {
            fail_at(f, p, "Unexpected end of file in the header");
        }
        if (starts_with_word(t, n, p, "ENDSEC")) {
            p += 6;
            if (!skip_blank(t, n, p) || p >= n || t[p] != ';') {
                fail_at(f, p, "Expected ';' after ENDSEC");
            }
            ++p;
            return;
        }
        std::size_t k = keyword_length(t, n, p);
        if (k == 0) {
            fail_at(f, p, "Expected a header entity");
        }
        const bool schema = k == 11 && std::memcmp(t + p, "FILE_SCHEMA", 11) == 0;
        p += k;
        if (!skip_blank(t, n, p) || p >= n || t[p] != '(') {
            fail_at(f, p, "Expected '(' after a header entity name");
        }
        std::size_t end = scan_parameters(f, p);
        if (schema) {
            // The first string of the schema list.
            InstanceParser ip(f, p, end);
            std::uint32_t count = 0;
            const Value* vals = ip.parameters(nullptr, count, 0);
            // A FILE_SCHEMA of another shape, such as an empty list, isn't a fault. The name then
            // stays unchanged and the kinds are tested so that no missing element is read.
            if (count > 0 && vals[0].kind() == VK::List && vals[0].count() > 0 &&
                vals[0].list()[0].kind() == VK::String) {
                f.schema_name = std::string(vals[0].list()[0].text());
            }
        }
        p = end;
        if (!skip_blank(t, n, p) || p >= n || t[p] != ';') {
            fail_at(f, p, "Expected ';' after a header entity");
        }
        ++p;
    }
}

// How a run of read_instances ended: at the ENDSEC of the section, exactly at the requested stop,
// or beyond it. The last case means that the stop lay inside an instance or a comment and was not
// a real start.
enum class Ended { Section, Stop, Overshoot };

// Reads the instances from p until the ENDSEC of the data section (p is then after its ';') or until
// the instance that starts at stop, appending them to out. Throws Failure at a syntax error.
Ended read_instances(const FileImpl& f, KeywordMemo& memo, std::size_t& p, std::size_t stop,
                     std::vector<Slot>& out, std::vector<std::uint32_t>& ids) {
    const char* t = f.text;
    const std::size_t n = f.size;
    for (;;) {
        if (!skip_blank(t, n, p) || p >= n) {
            fail_at(f, p, "Unexpected end of file in the DATA section");
        }
        // Tested after blanks are skipped and before anything is consumed. A stop inside a comment
        // is jumped over by the skip and one inside a string by scan_parameters, so p lands beyond
        // it and the result is Overshoot. A stop of the largest size_t is out of reach and means
        // no stop.
        if (p >= stop) {
            return p == stop ? Ended::Stop : Ended::Overshoot;
        }
        if (t[p] != '#' && starts_with_word(t, n, p, "ENDSEC")) {
            p += 6;
            if (!skip_blank(t, n, p) || p >= n || t[p] != ';') {
                fail_at(f, p, "Expected ';' after ENDSEC");
            }
            ++p;
            return Ended::Section;
        }
        if (t[p] != '#') {
            fail_at(f, p, "Expected an instance ('#')");
        }
        ++p;
        std::uint64_t id = 0;
        if (p >= n || !is_digit(t[p])) {
            fail_at(f, p, "Expected an instance number");
        }
        while (p < n && is_digit(t[p])) {
            id = id * 10 + static_cast<std::uint64_t>(t[p] - '0');
            if (id > 0x7fffffff) {
                fail_at(f, p, "Instance number too large");
            }
            ++p;
        }
        if (!skip_blank(t, n, p) || p >= n || t[p] != '=') {
            fail_at(f, p, "Expected '=' after the instance number");
        }
        ++p;
        if (!skip_blank(t, n, p) || p >= n) {
            fail_at(f, p, "Unexpected end of file in an instance");
        }
        Slot s{};
        // Stays at no_decl when the schema is unknown or the name isn't one of its entities.
        // Indexing goes on regardless, so one unknown name doesn't prevent the rest of the file
        // from being opened.
        s.decl = no_decl;
        if (t[p] == '(') {
            std::size_t end = scan_parameters(f, p);
            s.complex = 1;
            // Points at the outer parenthesis, because the names of the parts are needed again in
            // parse_instance. For a simple instance the offset below is that of its parameter
            // list, as the entity is already held in decl.
            s.offset = static_cast<std::uint32_t>(p);
            if (f.schema != nullptr) {
                s.decl = complex_entity(f, p, end);
            }
            p = end;
        } else {
            std::size_t k = keyword_length(t, n, p);
            if (k == 0) {
                fail_at(f, p, "Expected an entity name");
            }
            if (f.schema != nullptr) {
                int d = memo.find(*f.index, t + p, k);
                if (d >= 0 && f.schema->declarations()[static_cast<std::size_t>(d)]->as_entity() != nullptr) {
                    s.decl = static_cast<std::uint16_t>(d);
                }
            }
            p += k;
            if (!skip_blank(t, n, p) || p >= n || t[p] != '(') {
                fail_at(f, p, "Expected '(' after the entity name");
            }
            std::size_t end = scan_parameters(f, p);
            s.offset = static_cast<std::uint32_t>(p);
            p = end;
        }
        if (!skip_blank(t, n, p) || p >= n || t[p] != ';') {
            fail_at(f, p, "Expected ';' after an instance");
        }
        ++p;
        out.push_back(s);
        ids.push_back(static_cast<std::uint32_t>(id));
    }
}

// Reads a data section from p (after "DATA;") to after its ENDSEC. A large section (the first one
// with 8 MB or more of text after its start; threaded tells whether one was met) is read in pieces
// by several threads: each piece starts at a line that begins with '#', and a piece counts
// only when the one before it ended exactly at its start (a start inside a string or a comment
// does not); from the first piece that does not count the rest is read in order, so the outcome,
// faults included, is that of reading the section in one go.
void read_data_section(FileImpl& f, std::size_t& p, bool& threaded) {
    // With 4 MB per piece and at most 8 threads, 13 MB of remaining text give 3 pieces and 40 MB
    // give 8 on a machine with enough cores. Below 8 MB, or when the number of cores is reported
    // as 0, the limit ends up under 2 and the plain path is taken.
    const std::size_t piece = 4u << 20;
    const std::size_t left = f.size - p;
    unsigned threads = threaded ? 1 : std::min<unsigned>(8, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, left / piece));
    std::vector<std::size_t> starts{p};
    for (unsigned k = 1; k < threads; ++k) {
        const std::size_t from = p + left / threads * k;
        // Moves each evenly spaced guess forward to the next line that begins with '#'. This is
        // only a likely start, since the same characters may occur inside a comment or a string;
        // the check of the pieces afterwards settles it.
        const void* q = ::memmem(f.text + from, f.size - from, "\n#", 2);
        if (q == nullptr) {
            break;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - f.text) + 1;
        // One very long instance can make two guesses find the same line. Keeping the starts
        // strictly increasing avoids an empty or repeated piece.
        if (at > starts.back()) {
            starts.push_back(at);
        }
    }
    if (starts.size() < 2) {
        // Reserves room on the guess of 64 characters for each instance; the vectors still grow if
        // there are more.
        f.slots.reserve(left / 64);
        f.ids.reserve(left / 64);
        read_instances(f, f.keywords, p, static_cast<std::size_t>(-1), f.slots, f.ids);
        return;
    }
    threaded = true;
    struct Piece {
        std::vector<Slot> slots;
        std::vector<std::uint32_t> ids;
        std::size_t end = 0;
        bool counts = false;
    };
    std::vector<Piece> pieces(starts.size());
    // Each call writes only to its own element of pieces, which isn't resized while threads run,
    // and uses its own KeywordMemo instead of the one in the file. The threads therefore share
    // nothing that they change.
    auto work = [&](std::size_t k) {
        Piece& pc = pieces[k];
        const bool last = k + 1 == starts.size();
        const std::size_t stop = last ? static_cast<std::size_t>(-1) : starts[k + 1];
        const std::size_t guess =
            (stop == static_cast<std::size_t>(-1) ? f.size : stop) / 64 - starts[k] / 64 + 16;
        try {
            pc.slots.reserve(guess);
            pc.ids.reserve(guess);
            KeywordMemo memo;
            std::size_t q = starts[k];
            Ended e = read_instances(f, memo, q, stop, pc.slots, pc.ids);
            // An inner piece must stop exactly where the next one starts, and the last must reach
            // ENDSEC. If the section ends inside an inner piece, the result is Section, the piece
            // doesn't count, and the later pieces, which read text after the section, are never
            // used.
            pc.counts = last ? e == Ended::Section : e == Ended::Stop;
            pc.end = q;
        } catch (...) {
            // A fault, a false start or no memory: the piece is read again in order, where a fault
            // is reported.
            pc.counts = false;
        }
    };
    std::vector<std::thread> pool;
    struct Join {
        std::vector<std::thread>& pool;
        ~Join() {
            for (std::thread& th : pool) {
                th.join();
            }
        }
    };
    {
        // Reserving first means that adding a thread doesn't have to grow the vector. Join is
        // declared after that, so on leaving this block, even by an exception, all started threads
        // are joined before pieces and starts can go away.
        pool.reserve(starts.size());
        Join join{pool};
        try {
            for (std::size_t k = 1; k < starts.size(); ++k) {
                pool.emplace_back(work, k);
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked for: the rest is read below.
        }
        // The calling thread reads the first piece itself, so one thread fewer has to be started
        // than there are pieces.
        work(0);
    }
    std::size_t total = 0;
    for (const Piece& pc : pieces) {
        total += pc.slots.size();
    }
    f.slots.reserve(total);
    f.ids.reserve(total);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        // All pieces before this one met their successor's start exactly, so starts[k] is known to
        // be the beginning of an instance. Reading from there without a stop takes in the rest of
        // the section and throws the same fault, at the same position, as a single run would.
        if (!pieces[k].counts) {
            p = starts[k];
            read_instances(f, f.keywords, p, static_cast<std::size_t>(-1), f.slots, f.ids);
            return;
        }
        f.slots.insert(f.slots.end(), pieces[k].slots.begin(), pieces[k].slots.end());
        f.ids.insert(f.ids.end(), pieces[k].ids.begin(), pieces[k].ids.end());
        // Swapping with an empty vector gives the memory back at once, where clear() would keep
        // it, so the copies of all pieces aren't held until the end.
        std::vector<Slot>().swap(pieces[k].slots);
        std::vector<std::uint32_t>().swap(pieces[k].ids);
        p = pieces[k].end;
    }
}

} // namespace

// Goes through the file once, in order: opening keyword, header, schema lookup, data sections,
// closing keyword. Text that doesn't look like such a file gives NO_HEADER, while a fault further
// on gives SYNTAX_ERROR with a line number. No Failure leaves this function; the outcome is in
// f.status and f.error. Parameter values of the instances aren't parsed here.
void index_file(FileImpl& f) {
    const char* t = f.text;
    const std::size_t n = f.size;
    std::size_t p = 0;
    try {
        // Steps over a UTF-8 byte order mark, which would otherwise hide the opening keyword.
        if (n >= 3 && static_cast<unsigned char>(t[0]) == 0xef && static_cast<unsigned char>(t[1]) == 0xbb &&
            static_cast<unsigned char>(t[2]) == 0xbf) {
            p = 3;
        }
        if (!skip_blank(t, n, p) || !starts_with_word(t, n, p, "ISO-10303-21")) {
            f.status = file_open_status::NO_HEADER;
            f.error = "Not an exchange file: ISO-10303-21 expected at the start";
            return;
        }
        p += 12;
        if (!skip_blank(t, n, p) || p >= n || t[p] != ';') {
            fail_at(f, p, "Expected ';' after ISO-10303-21");
        }
        ++p;
        if (!skip_blank(t, n, p) || !starts_with_word(t, n, p, "HEADER")) {
            f.status = file_open_status::NO_HEADER;
            f.error = "HEADER section expected";
            return;
        }
        p += 6;
        if (!skip_blank(t, n, p) || p >= n || t[p] != ';') {
            fail_at(f, p, "Expected ';' after HEADER");
        }
        ++p;
        parse_header(f, p);
        std::string uc;
        for (char c : f.schema_name) {
            uc += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // The name is compared in upper case, so "ifc4" is accepted too. For any other name schema
        // and index stay as they were, and the instances are indexed without an entity.
        if (uc == "IFC4") {
            f.schema = &Ifc4::get_schema();
            f.index = &f.schema->index();
        }
        bool any_data = false;
        bool threaded = false;
        // A file may hold several DATA sections; their instances are appended to the same slots in
        // file order. The loop ends only at the closing keyword or at a fault, and text after the
        // final ';' isn't looked at.
        for (;;) {
            if (!skip_blank(t, n, p) || p >= n) {
                fail_at(f, p, "Unexpected end of file: END-ISO-10303-21 expected");
            }
            if (starts_with_word(t, n, p, "END-ISO-10303-21")) {
                p += 16;
                if (!skip_blank(t, n, p) || p >= n || t[p] != ';') {
                    fail_at(f, p, "Expected ';' after END-ISO-10303-21");
                }
                break;
            }
            if (!starts_with_word(t, n, p, "DATA")) {
                fail_at(f, p, "DATA section expected");
            }
            p += 4;
            if (!skip_blank(t, n, p)) {
                fail_at(f, p, "Unterminated comment");
            }
            if (p < n && t[p] == '(') {
                // A section may carry a parameter list after DATA; it is only checked for balance.
                // An open comment after it needs no test of its own, as p then stands at '/' and
                // the check for ';' reports it.
                p = scan_parameters(f, p);
                skip_blank(t, n, p);
            }
            if (p >= n || t[p] != ';') {
                fail_at(f, p, "Expected ';' after DATA");
            }
            ++p;
            any_data = true;
            read_data_section(f, p, threaded);
        }
        if (!any_data) {
            fail_at(f, p, "No DATA section");
        }
    } catch (const Failure& e) {
        f.status = file_open_status::SYNTAX_ERROR;
        f.error = failure_message(f, e);
        // Slots read before the fault are discarded, so a file with a syntax error offers no
        // instances instead of an arbitrary first part.
        f.slots.clear();
        f.ids.clear();
    }
}

// Parses one indexed instance on demand. The values are placed in the arena of the file, and
// values and count are set only on success; a fault becomes an IfcException that names the
// instance and the line. The shared scratch stack and arena are changed on the way, so two calls
// on one file must not overlap.
void parse_instance(FileImpl& f, std::uint32_t slot, const Value*& values, std::uint32_t& count) {
    const Slot& s = f.slots[slot];
    try {
        // A parse that failed earlier left its unfinished values on the stack, as the exception
        // passed by the code that cuts it back.
        f.scratch.clear();
        // The slot stores no end, so the parser may look as far as the end of the file. It stops
        // at the matching parenthesis, which indexing has already found to exist.
        InstanceParser ip(f, s.offset, f.size);
        if (s.complex == 0) {
            const std::vector<const Hint*>* hints = nullptr;
            if (s.decl != no_decl) {
                hints = &f.index->entity_hints[s.decl];
            }
            values = ip.parameters(hints, count, 0);
            return;
        }
        // Complex instance: the parts' own attributes in the order of the most specific entity's chain.
        const entity* leaf = s.decl != no_decl ? f.schema->declarations()[s.decl]->as_entity() : nullptr;
        // Covers what complex_entity gave up on: an unknown schema, an unknown part, or parts
        // without one that derives from all others. From here on the schema and index are known to
        // be set.
        if (leaf == nullptr) {
            ip.error("Complex instance without a most specific entity of the schema");
        }
        std::vector<std::pair<const entity*, std::pair<const Value*, std::uint32_t>>> parts;
        ip.expect('(');
        for (;;) {
            ip.blank();
            if (ip.peek() == ')') {
                ip.set_pos(ip.pos() + 1);
                break;
            }
            std::size_t k = ip.keyword();
            int d = f.index->find(f.text + ip.pos(), k);
            ip.set_pos(ip.pos() + k);
            const entity* e =
                d >= 0 ? f.schema->declarations()[static_cast<std::size_t>(d)]->as_entity() : nullptr;
            if (e == nullptr) {
                ip.error("Unknown entity in a complex instance");
            }
            std::vector<const Hint*> hints;
            // entity_hints covers inherited attributes first, but a part lists only its own. With
            // 8 attributes in total and 2 of its own, inherited is 6 and the hints start at index
            // 6.
            std::size_t inherited = e->all_attributes().size() - e->attributes().size();
            const auto& all = f.index->entity_hints[e->index_in_schema()];
            hints.assign(all.begin() + static_cast<std::ptrdiff_t>(inherited), all.end());
            std::uint32_t c = 0;
            const Value* v = ip.parameters(&hints, c, 1);
            parts.push_back({e, {v, c}});
        }
        std::vector<const entity*> chain;
        for (const entity* e = leaf; e != nullptr; e = e->supertype()) {
            chain.push_back(e);
        }
        // The chain was collected from the leaf up to the root. Reversed, it gives the attributes
        // in the order a simple instance would have them, inherited ones first, so readers needn't
        // know that the instance was complex.
        std::reverse(chain.begin(), chain.end());
        std::vector<Value> all;
        for (const entity* e : chain) {
            const std::pair<const Value*, std::uint32_t>* own = nullptr;
            for (const auto& part : parts) {
                // The order of the parts in the file doesn't matter. If an entity appears twice,
                // the later part wins, and a part that isn't on the chain contributes nothing.
                if (part.first == e) {
                    own = &part.second;
                }
            }
            for (std::size_t k = 0; k < e->attributes().size(); ++k) {
                // An entity of the chain without a part, or with too few values, is filled up with
                // unset values, and surplus values are dropped. This keeps each attribute at its
                // index in the full attribute list.
                all.push_back(own != nullptr && k < own->second ? own->first[k] : Value());
            }
        }
        auto* out = static_cast<Value*>(
            f.arena.allocate(sizeof(Value) * std::max<std::size_t>(1, all.size()), alignof(Value)));
        std::copy(all.begin(), all.end(), out);
        values = out;
        count = static_cast<std::uint32_t>(all.size());
    } catch (const Failure& e) {
        throw IfcException("#" + std::to_string(f.id_of(slot)) + ": " + failure_message(f, e));
    }
}

namespace {

// Writes a real with up to 15 significant digits, always with a decimal point, and an exponent
// after E without '+' or leading zeros when one is needed ("3.", "0.25", "1.5E20", "1.E-20").
void append_real(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "nan";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    const char* begin = buf;
    const char* end = r.ptr;
    const char* e = std::find(begin, end, 'e');
    const bool point = std::find(begin, e, '.') != e;
    // Copies the digits before the exponent and adds the point if there is none. For 1e+20 this
    // gives "1." and the part below adds "E20"; for 0.25 there is a point already and no exponent.
    out.append(begin, e);
    if (!point) {
        out += '.';
    }
    if (e != end) {
        const char* x = e + 1;
        out += 'E';
        if (*x == '-') {
            out += '-';
        }
        if (*x == '-' || *x == '+') {
            ++x;
        }
        // to_chars writes at least two exponent digits, so 1e-05 has to lose a zero to become
        // 1.E-5. The last digit is always kept.
        while (x + 1 < end && *x == '0') {
            ++x;
        }
        out.append(x, end);
    }
}

} // namespace

// Values taken straight from the file carry no length, so the closing delimiter is searched again
// on each call; it exists because the parser checked it. The view points into the file text or the
// arena and is valid only as long as they are. Kinds without text give an empty view.
std::string_view Value::text() const {
    const char* p = ptr<char>();
    switch (tag()) {
    case TText:
        return {p, static_cast<std::size_t>(static_cast<const char*>(rawmemchr(p, '\'')) - p)};
    case TString: {
        const StringRec* r = ptr<StringRec>();
        return {r->data(), r->length};
    }
    case TBinary:
        return {p, static_cast<std::size_t>(static_cast<const char*>(rawmemchr(p, '"')) - p)};
    case TEnum:
        return {p, static_cast<std::size_t>(static_cast<const char*>(rawmemchr(p, '.')) - p)};
    default:
        return {};
    }
}

namespace {

// Writes the string between quotes. With escape the output is pure printable ASCII that the string
// parser above can read back; without it the text goes out unchanged, inner quotes included.
void print_string(std::ostream& out, std::string_view s, bool escape) {
    out << '\'';
    if (!escape) {
        out << s;
    } else {
        static const char* hex = "0123456789ABCDEF";
        std::size_t i = 0;
        while (i < s.size()) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '\'') {
                out << "''";
                ++i;
            } else if (c == '\\') {
                out << "\\\\";
                ++i;
            } else if (c >= 0x20 && c < 0x7f) {
                out << static_cast<char>(c);
                ++i;
            } else {
                // One code point of UTF-8 as \X2\ (or \X4\ beyond the basic plane).
                std::uint32_t cp = c;
                std::size_t len = 1;
                // The lead byte gives the length and the test against s.size() keeps a cut-off
                // sequence from being read past the end. A byte that starts no complete sequence,
                // and any control character, is written alone with its own value. For C3 A4 the
                // result is (3 << 6) | 0x24 = 0xE4.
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
                if (cp > 0xffff) {
                    out << "\\X4\\";
                    // Eight digits, highest first: 0x1F600 is written as 0001F600. Up to 0xffff
                    // four digits are enough, so U+00E4 becomes \X2\00E4\X0\.
                    for (int k = 7; k >= 0; --k) {
                        out << hex[(cp >> (4 * k)) & 0xf];
                    }
                } else {
                    out << "\\X2\\";
                    for (int k = 3; k >= 0; --k) {
                        out << hex[(cp >> (4 * k)) & 0xf];
                    }
                }
                // Each character closes its own sequence, so neighbouring ones aren't merged into
                // a single escape. This is longer but means the same.
                out << "\\X0\\";
                i += len;
            }
        }
    }
    out << '\'';
}

} // namespace

namespace {

// Appends the file notation of a value and calls itself for typed values and list elements.
// Everything goes to the same string, so nested values need no copies of their own. The upper flag
// is handed down unchanged and here decides only how strings are written: escaped when set,
// otherwise the plain text between quotes.
void append_value(std::string& out, const Value& v, bool upper) {
    // Large enough for any 64-bit integer, which needs at most 20 characters with its sign, so the
    // results of to_chars below aren't checked for errors.
    char buf[32];
    switch (v.kind()) {
    case VK::Null:
        out += '$';
        break;
    case VK::Derived:
        out += '*';
        break;
    case VK::Int: {
        auto r = std::to_chars(buf, buf + sizeof buf, v.i());
        out.append(buf, r.ptr);
        break;
    }
    case VK::Bool:
        out += v.i() != 0 ? ".T." : ".F.";
        break;
    case VK::Logical:
        out += v.i() == 1 ? ".T." : (v.i() == 0 ? ".F." : ".U.");
        break;
    case VK::Real:
        append_real(out, v.d());
        break;
    case VK::String: {
        if (!upper) {
            out += '\'';
            out += v.text();
            out += '\'';
        } else {
            std::ostringstream s;
            print_string(s, v.text(), true);
            out += s.str();
        }
        break;
    }
    case VK::Binary:
        out += '"';
        out += v.text();
        out += '"';
        break;
    case VK::Enum:
        out += '.';
        out += v.text();
        out += '.';
        break;
    case VK::Ref: {
        out += '#';
        auto r = std::to_chars(buf, buf + sizeof buf, v.i());
        out.append(buf, r.ptr);
        break;
    }
    case VK::Typed:
        // The type name is written in its upper-case form around the inner value, the notation
        // that typed_value reads.
        out += v.typed()->decl().name_uc();
        out += '(';
        append_value(out, v.typed()->inner, upper);
        out += ')';
        break;
    case VK::List: {
        out += '(';
        const std::uint32_t n = v.count();
        const Value* items = v.list();
        for (std::uint32_t k = 0; k < n; ++k) {
            if (k > 0) {
                out += ',';
            }
            append_value(out, items[k], upper);
        }
        out += ')';
        break;
    }
    }
}

} // namespace

void print_value(std::string& out, const Value& v, bool upper) {
    append_value(out, v, upper);
}

void print_value(std::ostream& out, const Value& v, bool upper) {
    // The text is built completely first and then written unformatted, so a width or fill set on
    // the stream doesn't affect it.
    std::string s;
    append_value(s, v, upper);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}
} // namespace IfcParse::detail
