// The values of one instance, parsed when the instance is first used: its parameter list, with
// the kinds the schema expects at each place, into eight-byte values in the file's arena.
#include "Lexer.h"

#include "ifcparse/Ifc4.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace IfcParse::detail {

namespace {

class InstanceParser {
public:
    InstanceParser(FileImpl& f, ParseContext& c, std::size_t begin, std::size_t end)
        : f_(f), c_(c), t_(f.text), p_(begin), end_(end) {}

    // parameters = "(" [ parameter { "," parameter } ] ")", into an array in the arena; the hints
    // give the kind the schema expects at each place (none: any kind).
    const Value* parameters(const std::vector<const Hint*>* hints, std::uint32_t& count,
                            std::uint32_t depth) {
        expect('(');
        const std::size_t mark = c_.scratch.size();
        blank();
        if (peek() == ')') {
            ++p_;
            count = 0;
            return static_cast<Value*>(c_.arena.allocate(sizeof(Value), alignof(Value)));
        }
        for (std::size_t k = 0;; ++k) {
            c_.scratch.push_back(parameter(hints, k, depth));
            if (!more("Expected ',' or ')'")) {
                break;
            }
        }
        return store(mark, count);
    }

    // A complex instance "(A(...)B(...))": each part's own attributes, in the order of the chain
    // of supertypes of `leaf`, the most specific entity; the attributes of a part that is not
    // written are unset.
    const Value* complex_parameters(const entity& leaf, std::uint32_t& count) {
        std::vector<std::pair<const entity*, std::pair<const Value*, std::uint32_t>>> parts;
        expect('(');
        for (;;) {
            blank();
            if (peek() == ')') {
                ++p_;
                break;
            }
            const std::size_t k = keyword();
            const int d = f_.index->find(t_ + p_, k);
            p_ += k;
            const entity* e =
                d >= 0 ? f_.schema->declarations()[static_cast<std::size_t>(d)]->as_entity() : nullptr;
            if (e == nullptr) {
                error("Unknown entity in a complex instance");
            }
            const std::size_t inherited = e->all_attributes().size() - e->attributes().size();
            const auto& all = f_.index->entity_hints[e->index_in_schema()];
            const std::vector<const Hint*> own(all.begin() + static_cast<std::ptrdiff_t>(inherited),
                                               all.end());
            std::uint32_t c = 0;
            const Value* v = parameters(&own, c, 1);
            parts.push_back({e, {v, c}});
        }
        std::vector<const entity*> chain;
        for (const entity* e = &leaf; e != nullptr; e = e->supertype()) {
            chain.push_back(e);
        }
        std::reverse(chain.begin(), chain.end());
        std::vector<Value> values;
        for (const entity* e : chain) {
            const std::pair<const Value*, std::uint32_t>* written = nullptr;
            for (const auto& part : parts) {
                if (part.first == e) {
                    written = &part.second;
                }
            }
            for (std::size_t k = 0; k < e->attributes().size(); ++k) {
                values.push_back(written != nullptr && k < written->second ? written->first[k] : Value());
            }
        }
        auto* out = static_cast<Value*>(
            c_.arena.allocate(sizeof(Value) * std::max<std::size_t>(1, values.size()), alignof(Value)));
        std::copy(values.begin(), values.end(), out);
        count = static_cast<std::uint32_t>(values.size());
        return out;
    }

    std::size_t position() const { return p_; }

    [[noreturn, gnu::noinline, gnu::cold]] void error(const char* what) const { fail_at(f_, p_, what); }
    [[noreturn, gnu::noinline, gnu::cold]] void error(const std::string& what) const {
        fail_at(f_, p_, what);
    }

private:
    void blank() {
        if (!skip_blank(t_, end_, p_)) {
            error("Unterminated comment");
        }
    }
    char peek() const { return p_ < end_ ? t_[p_] : '\0'; }
    void expect(char c) {
        if (p_ < end_ && t_[p_] == c) {
            ++p_;
            return;
        }
        expect_after_blank(c);
    }
    [[gnu::noinline]] void expect_after_blank(char c) {
        blank();
        if (peek() != c) {
            error(std::string("Expected '") + c + "'");
        }
        ++p_;
    }
    std::size_t keyword() {
        blank();
        const std::size_t k = keyword_length(t_, end_, p_);
        if (k == 0) {
            error("Expected a keyword");
        }
        return k;
    }
    // After a member of a list: true past its ',', false past the closing ')'.
    bool more(const char* what) {
        char c = peek();
        if (c != ',' && c != ')') {
            blank();
            c = peek();
        }
        ++p_;
        if (c == ')') {
            return false;
        }
        if (c != ',') {
            error(what);
        }
        return true;
    }

    // An instance's own attribute. Unset values, strings and references make up most of a file, so
    // they are read here without the general value path (the blank before them is already passed
    // over after the opening parenthesis; a blank after a comma takes the general path).
    Value parameter(const std::vector<const Hint*>* hints, std::size_t k, std::uint32_t depth) {
        switch (peek()) {
        case '$':
            ++p_;
            return Value::null();
        case '\'':
            return string_value();
        case '#':
            return reference();
        default:
            return value(hints != nullptr && k < hints->size() ? *(*hints)[k] : any_hint, depth + 1);
        }
    }

    // value = "$" | "*" | reference | string | binary | enumeration | list | number | typed value
    Value value(const Hint& h, std::uint32_t depth) {
        if (depth > max_depth) {
            error("Values nested too deeply");
        }
        blank();
        const char c = peek();
        switch (c) {
        case '$':
            ++p_;
            return Value::null();
        case '*':
            ++p_;
            return Value::derived();
        case '#':
            return reference();
        case '\'':
            return string_value();
        case '"':
            return binary();
        case '.':
            return enumeration(h);
        case '(':
            return list(h, depth);
        default:
            break;
        }
        if (c == '-' || c == '+' || is_digit(c)) {
            return number(h);
        }
        if (is_keyword_start(c)) {
            return typed_value(depth);
        }
        error("Unexpected character in a value");
    }

    // list = "(" [ value { "," value } ] ")", its members of the list's element kind.
    Value list(const Hint& h, std::uint32_t depth) {
        const Hint& element = h.kind == H_List && h.element != nullptr ? *h.element : any_hint;
        expect('(');
        const std::size_t mark = c_.scratch.size();
        blank();
        if (peek() == ')') {
            ++p_;
        } else {
            do {
                c_.scratch.push_back(value(element, depth + 1));
            } while (more("Expected ',' or ')' in a list"));
        }
        return store_list(mark);
    }

    // A binary "..." stays in the file text, where its closing double quote ends it.
    Value binary() {
        std::size_t q = p_ + 1;
        while (q < end_ && t_[q] != '"') {
            ++q;
        }
        if (q >= end_) {
            error("Unterminated binary value");
        }
        const Value v = Value::pointer(Value::TBinary, text_from(p_ + 1, q));
        p_ = q + 1;
        return v;
    }

    // An enumeration item .NAME.; .T. and .F. are booleans and .U. unknown where the schema
    // allows them (or says nothing), and items elsewhere.
    Value enumeration(const Hint& h) {
        std::size_t q = p_ + 1;
        while (q < end_ && is_keyword_char(t_[q])) {
            ++q;
        }
        if (q >= end_ || t_[q] != '.' || q == p_ + 1) {
            error("Malformed enumeration value");
        }
        const std::string_view item(t_ + p_ + 1, q - p_ - 1);
        p_ = q + 1;
        const bool t = item == "T", f = item == "F", u = item == "U";
        const bool open = h.kind == H_Any || h.kind == H_Select;
        if ((h.kind == H_Bool || open) && (t || f)) {
            return Value::tagged(Value::TBool, t ? 1 : 0);
        }
        if ((h.kind == H_Logical || h.kind == H_Bool || open) && (t || f || u)) {
            return Value::tagged(Value::TLogical, t ? 1 : (f ? 0 : 2));
        }
        return Value::pointer(Value::TEnum, text_from(static_cast<std::size_t>(item.data() - t_), q));
    }

    // A typed value such as IFCLABEL('x'): the instance that stands for it is made in the arena
    // right after its inner value.
    [[gnu::noinline]] Value typed_value(std::uint32_t depth) {
        const std::size_t k = keyword_length(t_, end_, p_);
        if (f_.schema == nullptr) {
            error("Typed value in a file of an unknown schema");
        }
        const int d = c_.keywords.find(*f_.index, t_ + p_, k);
        if (d < 0) {
            error("Unknown type " + std::string(t_ + p_, k));
        }
        const declaration* decl = f_.schema->declarations()[static_cast<std::size_t>(d)];
        if (decl->as_type_declaration() == nullptr && decl->as_enumeration_type() == nullptr) {
            error(decl->name() + " cannot be used as a typed value");
        }
        p_ += k;
        expect('(');
        Typed* typed = f_.allocate_typed(c_.arena);
        typed->inner = value(*f_.index->decl_hint[static_cast<std::size_t>(d)], depth + 1);
        expect(')');
        f_.make_typed(typed, decl);
        return Value::pointer(Value::TTyped, typed);
    }

    // number = [sign] digits [ "." digits ] [ ("E" | "e") [sign] digits ]: a real when it has a
    // point or an exponent or the schema expects a real, else an integer.
    Value number(const Hint& h) {
        std::size_t q = p_;
        if (t_[q] == '-' || t_[q] == '+') {
            ++q;
        }
        const std::size_t digits = q;
        q = after_digits(q);
        if (q == digits) {
            error("Malformed number");
        }
        bool real = false;
        if (q < end_ && t_[q] == '.') {
            real = true;
            q = after_digits(q + 1);
        }
        if (q < end_ && (t_[q] == 'E' || t_[q] == 'e')) {
            real = true;
            ++q;
            if (q < end_ && (t_[q] == '-' || t_[q] == '+')) {
                ++q;
            }
            const std::size_t exponent = q;
            q = after_digits(q);
            if (q == exponent) {
                error("Malformed exponent");
            }
        }
        const char* b = t_ + p_ + (t_[p_] == '+' ? 1 : 0);
        const char* e = t_ + q;
        const Value v = !real && h.kind != H_Real ? integer(b, e) : real_number(b, e);
        p_ = q;
        return v;
    }
    std::size_t after_digits(std::size_t q) const {
        while (q < end_ && is_digit(t_[q])) {
            ++q;
        }
        return q;
    }
    // Integers that fit 47 bits are held in the value, larger ones in the arena.
    Value integer(const char* b, const char* e) {
        std::int64_t i = 0;
        const auto r = std::from_chars(b, e, i);
        if (r.ec != std::errc() || r.ptr != e) {
            error("Integer out of range");
        }
        if (i >= Value::small_min && i <= Value::small_max) {
            return Value::tagged(Value::TInt, static_cast<std::uint64_t>(i) & Value::payload_mask);
        }
        auto* box =
            static_cast<std::int64_t*>(c_.arena.allocate(sizeof(std::int64_t), alignof(std::int64_t)));
        *box = i;
        return Value::pointer(Value::TIntBox, box);
    }
    // A real beyond the range of doubles reads as an infinity, or as a zero when it is too small,
    // with its sign.
    Value real_number(const char* b, const char* e) {
        double d = 0;
        const auto r = std::from_chars(b, e, d);
        if (r.ec == std::errc::result_out_of_range) {
            const bool negative = *b == '-';
            const char* exponent = std::find_if(b, e, [](char c) { return c == 'E' || c == 'e'; });
            const bool tiny = exponent != e && exponent + 1 < e && exponent[1] == '-';
            d = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
        } else if (r.ec != std::errc() || r.ptr != e) {
            error("Malformed real");
        }
        return Value::real(d);
    }

    // reference = "#" digits
    Value reference() {
        ++p_;
        return Value::ref(instance_number(f_, t_, end_, p_, "Expected an instance number after '#'"));
    }

    // A string without escapes or doubled quotes stays in the file text, where its closing quote
    // ends it; any other is decoded into the arena.
    Value string_value() {
        const std::size_t start = ++p_;
        const std::size_t at = quote_or_backslash(t_, start, end_);
        if (at < end_ && t_[at] == '\'' && (at + 1 >= end_ || t_[at + 1] != '\'')) {
            p_ = at + 1;
            return Value::pointer(Value::TText, text_from(start, at));
        }
        return escaped_string(start);
    }
    [[gnu::noinline]] Value escaped_string(std::size_t start) {
        const std::size_t q = closing_quote(t_, start, end_);
        if (q == end_) {
            error("Unterminated string");
        }
        p_ = q + 1;
        std::string out;
        decode_string(t_ + start, q - start, out);
        auto* rec = static_cast<StringRec*>(
            c_.arena.allocate(sizeof(StringRec) + out.size() + 1, alignof(StringRec)));
        rec->length = static_cast<std::uint32_t>(out.size());
        char* mem = reinterpret_cast<char*>(rec + 1);
        std::memcpy(mem, out.data(), out.size());
        mem[out.size()] = '\0';
        return Value::pointer(Value::TString, rec);
    }

    // Moves the values pushed since mark into an array in the arena.
    const Value* store(std::size_t mark, std::uint32_t& count) {
        const std::size_t n = c_.scratch.size() - mark;
        auto* out = static_cast<Value*>(c_.arena.allocate(sizeof(Value) * (n == 0 ? 1 : n), alignof(Value)));
        std::copy(c_.scratch.begin() + static_cast<std::ptrdiff_t>(mark), c_.scratch.end(), out);
        c_.scratch.resize(mark);
        count = static_cast<std::uint32_t>(n);
        return out;
    }
    // Moves the values pushed since mark into a list record in the arena.
    Value store_list(std::size_t mark) {
        const std::size_t n = c_.scratch.size() - mark;
        auto* rec =
            static_cast<ListRec*>(c_.arena.allocate(sizeof(ListRec) + sizeof(Value) * n, alignof(ListRec)));
        rec->count = static_cast<std::uint32_t>(n);
        rec->reserved = 0;
        std::copy(c_.scratch.begin() + static_cast<std::ptrdiff_t>(mark), c_.scratch.end(), rec->items());
        c_.scratch.resize(mark);
        return Value::pointer(Value::TList, rec);
    }

    // The text from p to its closing character (included) as it stands in the file, or copied into
    // the arena when the context asks for it.
    const char* text_from(std::size_t p, std::size_t closing) {
        if (!c_.copy_text) {
            return t_ + p;
        }
        return c_.copy(t_ + p, closing - p + 1);
    }

    FileImpl& f_;
    ParseContext& c_;
    const char* t_;
    std::size_t p_;
    std::size_t end_;
};

} // namespace

const char* ParseContext::copy(const char* text, std::size_t size) {
    Copy* slot = nullptr;
    std::uint64_t hash = 0;
    if (size <= shared_up_to) {
        if (!copies) {
            copies.reset(new Copy[copies_size]);
        }
        // The first and the last eight bytes (which overlap in short texts) and the size.
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::memcpy(&head, text, std::min<std::size_t>(size, 8));
        if (size > 8) {
            std::memcpy(&tail, text + size - 8, 8);
        }
        // The size in the low byte, so that texts of different sizes never share a hash.
        hash = (((head * 0x9e3779b97f4a7c15ull) ^ (tail * 0xc2b2ae3d27d4eb4full)) << 8) | size;
        slot = &copies[(hash >> 40) % copies_size];
        if (slot->hash == hash && std::memcmp(slot->text, text, size) == 0) {
            return slot->text;
        }
    }
    char* made = static_cast<char*>(arena.allocate(size, 1));
    std::memcpy(made, text, size);
    if (slot != nullptr) {
        *slot = Copy{made, hash};
    }
    return made;
}

const Value* parse_parameter_list(FileImpl& f, std::size_t begin, std::size_t end, std::uint32_t& count) {
    f.scratch.clear();
    ParseContext c{f.arena, f.scratch, f.keywords};
    InstanceParser ip(f, c, begin, end);
    return ip.parameters(nullptr, count, 0);
}

const Value* parse_slot(FileImpl& f, ParseContext& c, const Slot& s, std::uint32_t& count, std::size_t* end) {
    c.scratch.clear();
    InstanceParser ip(f, c, s.offset, f.size);
    const Value* values =
        ip.parameters(s.decl != no_decl ? &f.index->entity_hints[s.decl] : nullptr, count, 0);
    if (end != nullptr) {
        *end = ip.position();
    }
    return values;
}

void parse_instance(FileImpl& f, std::uint32_t slot, const Value*& values, std::uint32_t& count) {
    const Slot& s = f.slots[slot];
    try {
        ParseContext c{f.arena, f.scratch, f.keywords};
        if (!s.complex) {
            values = parse_slot(f, c, s, count);
            return;
        }
        f.scratch.clear();
        InstanceParser ip(f, c, s.offset, f.size);
        const entity* leaf = s.decl != no_decl ? f.schema->declarations()[s.decl]->as_entity() : nullptr;
        if (leaf == nullptr) {
            ip.error("Complex instance without a most specific entity of the schema");
        }
        values = ip.complex_parameters(*leaf, count);
    } catch (const Failure& e) {
        throw IfcException("#" + std::to_string(f.id_of(slot)) + ": " + failure_message(f, e));
    }
}

} // namespace IfcParse::detail
