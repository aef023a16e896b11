// Attribute values, their printing, instance data and the accessors' helpers.
#include "Lexer.h"

#include "ifcparse/Ifc4.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <ostream>

using IfcParse::IfcException;
using IfcParse::detail::FileImpl;
using IfcParse::detail::Value;
using IfcParse::detail::VK;

// Reads, converts and prints the packed attribute values of instances. A request finds a Value
// through the instance data, which loads its array from the file on first use, and then passes it
// to one of the to_ helpers, which check its kind and throw on a mismatch. AttributeValue exposes
// these helpers as conversion operators, while the functions in access wrap them so that an error
// also names the instance and attribute. References resolve through FileImpl, which also supplies
// the inverse tables and the storage for kept lists. The declaration lookup below fetches its
// table once and does no bounds check on the index.
const IfcParse::declaration& IfcParse::declaration_at(std::size_t index) {
    static const declaration* const* const table = Ifc4::get_schema().declarations().data();
    return *table[index];
}

namespace IfcUtil {

// The position in the table is the numeric value of the ArgumentType, so the two orders must stay
// in step.
const char* ArgumentTypeToString(ArgumentType type) {
    static const char* const names[] = {"NULL",
                                        "DERIVED",
                                        "INT",
                                        "BOOL",
                                        "LOGICAL",
                                        "DOUBLE",
                                        "STRING",
                                        "BINARY",
                                        "ENUMERATION",
                                        "ENTITY INSTANCE",
                                        "EMPTY AGGREGATE",
                                        "AGGREGATE OF INT",
                                        "AGGREGATE OF DOUBLE",
                                        "AGGREGATE OF STRING",
                                        "AGGREGATE OF BINARY",
                                        "AGGREGATE OF ENTITY INSTANCE",
                                        "AGGREGATE OF EMPTY AGGREGATE",
                                        "AGGREGATE OF AGGREGATE OF INT",
                                        "AGGREGATE OF AGGREGATE OF DOUBLE",
                                        "AGGREGATE OF AGGREGATE OF ENTITY INSTANCE",
                                        "UNKNOWN"};
    // The unsigned cast turns a negative value into a very large one, so a single comparison
    // catches both ends of the range.
    auto i = static_cast<unsigned>(type);
    return i < sizeof names / sizeof names[0] ? names[i] : "UNKNOWN";
}

} // namespace IfcUtil

namespace {

// These phrases are fitted into the sentence built by wrong_kind, hence the articles. A reference
// and an inline typed value share one phrase because both convert to an instance.
const char* kind_name(VK k) {
    switch (k) {
    case VK::Null:
        return "unset";
    case VK::Derived:
        return "derived";
    case VK::Int:
        return "an integer";
    case VK::Bool:
        return "a boolean";
    case VK::Logical:
        return "a logical";
    case VK::Real:
        return "a real";
    case VK::String:
        return "a string";
    case VK::Binary:
        return "a binary";
    case VK::Enum:
        return "an enumeration";
    case VK::Ref:
    case VK::Typed:
        return "an instance";
    case VK::List:
        return "an aggregate";
    }
    return "unknown";
}

// A null pointer is reported as "unset", just like a stored Null. Because this never returns, the
// converters can end with a call to it and need no dummy return value.
[[noreturn]] void wrong_kind(const Value* v, const char* wanted) {
    throw IfcException(std::string("Attribute value is ") + kind_name(v ? v->kind() : VK::Null) + ", not " +
                       wanted);
}

// Declared ahead because scalar_type hands lists to it before its definition.
IfcUtil::ArgumentType element_kind(const Value& v, int level);

// Maps the stored kind to the public type. Lists are the one case that needs a look at the
// members, starting at nesting level 0.
IfcUtil::ArgumentType scalar_type(const Value& v) {
    switch (v.kind()) {
    case VK::Null:
        return IfcUtil::Argument_NULL;
    case VK::Derived:
        return IfcUtil::Argument_DERIVED;
    case VK::Int:
        return IfcUtil::Argument_INT;
    case VK::Bool:
        return IfcUtil::Argument_BOOL;
    case VK::Logical:
        return IfcUtil::Argument_LOGICAL;
    case VK::Real:
        return IfcUtil::Argument_DOUBLE;
    case VK::String:
        return IfcUtil::Argument_STRING;
    case VK::Binary:
        return IfcUtil::Argument_BINARY;
    case VK::Enum:
        return IfcUtil::Argument_ENUMERATION;
    case VK::Ref:
    case VK::Typed:
        return IfcUtil::Argument_ENTITY_INSTANCE;
    case VK::List:
        return element_kind(v, 0);
    }
    return IfcUtil::Argument_UNKNOWN;
}

// The kind of an aggregate from its members: all of one kind (integers among reals count as reals).
IfcUtil::ArgumentType element_kind(const Value& v, int level) {
    // An empty list has no member to take a kind from, so it gets a type of its own. One level up,
    // the caller treats that result as compatible with any other inner list.
    if (v.count() == 0) {
        return IfcUtil::Argument_EMPTY_AGGREGATE;
    }
    VK k = VK::Null;
    bool nested_empty = true;
    // Stays 0 while the inner lists seen so far are all empty; 4 is final, as no later member can
    // move it back.
    std::uint32_t nested_kind = 0; // 1 int, 2 double, 3 instance, 4 other
    for (std::uint32_t i = 0; i < v.count(); ++i) {
        const Value& m = v.list()[i];
        // Inline typed values count as references, so a list that mixes both is still an aggregate
        // of instances.
        VK mk = m.kind() == VK::Typed ? VK::Ref : m.kind();
        if (mk == VK::List) {
            // Two levels are the most the public types can express. A list found inside an inner
            // list makes that inner result UNKNOWN, which the outer call records as kind 4.
            if (level > 0) {
                return IfcUtil::Argument_UNKNOWN;
            }
            IfcUtil::ArgumentType inner = element_kind(m, 1);
            std::uint32_t nk = 4;
            if (inner == IfcUtil::Argument_EMPTY_AGGREGATE) {
                nk = 0;
            } else if (inner == IfcUtil::Argument_AGGREGATE_OF_INT) {
                nk = 1;
                nested_empty = false;
            } else if (inner == IfcUtil::Argument_AGGREGATE_OF_DOUBLE) {
                nk = 2;
                nested_empty = false;
            } else if (inner == IfcUtil::Argument_AGGREGATE_OF_ENTITY_INSTANCE) {
                nk = 3;
                nested_empty = false;
            } else {
                nested_empty = false;
            }
            // An empty inner list does not vote: ((),(1,2)) is still an aggregate of aggregate of
            // int. Integers and reals merge to real, so ((1,2),(3.5)) goes from 1 to 2 and is
            // reported as double. Any other mixture ends as 4.
            if (nk != 0) {
                if (nested_kind == 0 || nested_kind == nk) {
                    nested_kind = nk;
                } else if ((nested_kind == 1 && nk == 2) || (nested_kind == 2 && nk == 1)) {
                    nested_kind = 2;
                } else {
                    nested_kind = 4;
                }
            }
        }
        // The first member sets the kind and later ones must match it. (1,2.5,3) turns to Real at
        // the second member and stays there at the third, whereas (1,$) gives UNKNOWN because Null
        // matches nothing but Null.
        if (i == 0) {
            k = mk;
        } else if (k != mk) {
            if ((k == VK::Int && mk == VK::Real) || (k == VK::Real && mk == VK::Int)) {
                k = VK::Real;
            } else {
                return IfcUtil::Argument_UNKNOWN;
            }
        }
    }
    switch (k) {
    case VK::Int:
        return IfcUtil::Argument_AGGREGATE_OF_INT;
    case VK::Real:
        return IfcUtil::Argument_AGGREGATE_OF_DOUBLE;
    case VK::String:
        return IfcUtil::Argument_AGGREGATE_OF_STRING;
    case VK::Binary:
        return IfcUtil::Argument_AGGREGATE_OF_BINARY;
    case VK::Ref:
        return IfcUtil::Argument_AGGREGATE_OF_ENTITY_INSTANCE;
    case VK::List:
        // Reached with lists as members. The flag is still true if all of them were empty, as in
        // ((),()), and then nested_kind is 0 and could not tell the cases below apart.
        if (nested_empty) {
            return IfcUtil::Argument_AGGREGATE_OF_EMPTY_AGGREGATE;
        }
        if (nested_kind == 1) {
            return IfcUtil::Argument_AGGREGATE_OF_AGGREGATE_OF_INT;
        }
        if (nested_kind == 2) {
            return IfcUtil::Argument_AGGREGATE_OF_AGGREGATE_OF_DOUBLE;
        }
        if (nested_kind == 3) {
            return IfcUtil::Argument_AGGREGATE_OF_AGGREGATE_OF_ENTITY_INSTANCE;
        }
        return IfcUtil::Argument_UNKNOWN;
    // Members that are booleans, logicals, enumerations, unset or derived have no aggregate type
    // here, even if they all agree.
    default:
        return IfcUtil::Argument_UNKNOWN;
    }
}

// Takes integers alone: a real such as 3. is refused and not rounded.
int to_int(const Value* v) {
    if (v == nullptr || v->kind() != VK::Int) {
        wrong_kind(v, "an integer");
    }
    // The stored integer can be wider than int, so it is checked before the cast. 2147483648, for
    // example, throws instead of wrapping to a negative number.
    if (v->i() < INT_MIN || v->i() > INT_MAX) {
        throw IfcException("Integer value out of range");
    }
    return static_cast<int>(v->i());
}

// An integer is accepted where a real is wanted, so 3 reads as 3.0. The reverse, in to_int, is not
// allowed.
double to_double(const Value* v) {
    if (v != nullptr && v->kind() == VK::Real) {
        return v->d();
    }
    if (v != nullptr && v->kind() == VK::Int) {
        return static_cast<double>(v->i());
    }
    wrong_kind(v, "a real");
}

// Returns a copy of the text without its delimiters, so the result does not depend on the storage
// behind the Value. Enumeration items and binaries come back as their bare text too.
std::string to_string(const Value* v) {
    if (v != nullptr && (v->kind() == VK::String || v->kind() == VK::Enum || v->kind() == VK::Binary)) {
        return std::string(v->text());
    }
    wrong_kind(v, "a string or an enumeration");
}

bool to_bool(const Value* v) {
    if (v != nullptr && v->kind() == VK::Bool) {
        return v->i() != 0;
    }
    // A logical holds 0 for false, 1 for true and 2 for unknown. Unknown has no bool equivalent,
    // so it falls through to the exception; callers that must accept it use to_logical.
    if (v != nullptr && v->kind() == VK::Logical && v->i() != 2) {
        return v->i() != 0;
    }
    wrong_kind(v, "a boolean");
}

boost::logic::tribool to_logical(const Value* v) {
    if (v != nullptr && (v->kind() == VK::Bool || v->kind() == VK::Logical)) {
        // This test has to come before the comparison with zero, which would turn unknown (2) into
        // true.
        if (v->i() == 2) {
            return boost::logic::indeterminate;
        }
        return v->i() != 0;
    }
    wrong_kind(v, "a logical");
}

// A reference is resolved by its instance number and an inline typed value through its own record.
// Both need the file, so a null f ends in the exception even if the value itself is an instance.
IfcUtil::IfcBaseClass* to_instance(FileImpl* f, const Value* v) {
    if (v != nullptr && f != nullptr) {
        if (v->kind() == VK::Ref) {
            return f->object_by_id(v->i());
        }
        if (v->kind() == VK::Typed) {
            return f->typed_object(v->typed());
        }
    }
    wrong_kind(v, "an instance");
}

// The returned reference is the argument itself, so it lives as long as the Value does.
const Value& list_of(const Value* v) {
    if (v == nullptr || v->kind() != VK::List) {
        wrong_kind(v, "an aggregate");
    }
    return *v;
}

// Converts member by member with the given function. The first member that does not convert
// throws, so a caller gets the whole vector or nothing. An empty list gives an empty vector, while
// an unset value throws in list_of.
template <class T, class F> std::vector<T> to_vector(const Value* v, F convert) {
    const Value& l = list_of(v);
    std::vector<T> out;
    out.reserve(l.count());
    for (std::uint32_t k = 0; k < l.count(); ++k) {
        out.push_back(convert(&l.list()[k]));
    }
    return out;
}

// Separate from to_vector because members need the file to be resolved and the result is a shared
// aggregate. The order of the list is kept.
aggregate_of_instance::ptr to_instances(FileImpl* f, const Value* v) {
    const Value& l = list_of(v);
    aggregate_of_instance::ptr out(new aggregate_of_instance());
    out->reserve(l.count());
    for (std::uint32_t k = 0; k < l.count(); ++k) {
        out->push(to_instance(f, &l.list()[k]));
    }
    return out;
}

} // namespace

// ---- printing -------------------------------------------------------------------------------

namespace IfcParse::detail {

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
    // With 15 digits, general format needs far less than the 64 bytes of the buffer, so the result
    // code is not checked. The output does not depend on the locale.
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    const char* begin = buf;
    const char* end = r.ptr;
    const char* e = std::find(begin, end, 'e');
    // The search stops at the exponent, so the point is added to the mantissa: "1e-05" has none
    // and becomes "1." before the exponent is written.
    const bool point = std::find(begin, e, '.') != e;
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
        // The sign is skipped in both cases, as a minus has already been written and a plus is
        // dropped.
        if (*x == '-' || *x == '+') {
            ++x;
        }
        // Strips leading zeros but keeps the last digit, so "1e-05" ends as "1.E-5" and an
        // exponent could never become empty.
        while (x + 1 < end && *x == '0') {
            ++x;
        }
        out.append(x, end);
    }
}

} // namespace

// Returns a view into the storage, without a copy. For three of the tags no length is stored: the
// text runs up to its closing delimiter, which rawmemchr seeks without a bound, so that delimiter
// must be present in memory. TString records carry their length and may contain any character.
// Other tags give an empty view.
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

// Appends the value in STEP notation, so a list of 1, unset and a reference to 5 gives (1,$,#5).
// Lists and typed values recurse with the same upper flag.
void print_value(std::string& out, const Value& v, bool upper) {
    char buf[32];
    switch (v.kind()) {
    case VK::Null:
        out += '$';
        break;
    case VK::Derived:
        out += '*';
        break;
    case VK::Int: {
        // A 64-bit integer needs at most 20 characters, so the 32 bytes are enough and the result
        // code is not checked.
        auto r = std::to_chars(buf, buf + sizeof buf, v.i());
        out.append(buf, r.ptr);
        break;
    }
    case VK::Bool:
        out += v.i() != 0 ? ".T." : ".F.";
        break;
    case VK::Logical:
        // Anything other than 1 or 0 prints as unknown, in line with the value 2 that to_logical
        // tests for.
        out += v.i() == 1 ? ".T." : (v.i() == 0 ? ".F." : ".U.");
        break;
    case VK::Real:
        append_real(out, v.d());
        break;
    case VK::String: {
        // Without upper the text is copied as it is between quotes. With upper it goes through
        // encode_string, which gets no quotes from here.
        if (!upper) {
            out += '\'';
            out += v.text();
            out += '\'';
        } else {
            encode_string(out, v.text());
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
        // The type name is upper case whatever the flag says; upper reaches just the inner value.
        out += v.typed()->decl().name_uc();
        out += '(';
        print_value(out, v.typed()->inner, upper);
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
            print_value(out, items[k], upper);
        }
        out += ')';
        break;
    }
    }
}

} // namespace IfcParse::detail

// ---- AttributeValue ---------------------------------------------------------------------------

bool AttributeValue::isNull() const {
    // A derived value (*) is not null by this test, though no conversion accepts it.
    return value_ == nullptr || value_->kind() == VK::Null;
}
IfcUtil::ArgumentType AttributeValue::type() const {
    return value_ == nullptr ? IfcUtil::Argument_NULL : scalar_type(*value_);
}
std::size_t AttributeValue::size() const {
    // Gives 0 for anything that is not a list, so a zero does not tell an empty list from an unset
    // or scalar value.
    return value_ != nullptr && value_->kind() == VK::List ? value_->count() : 0;
}
AttributeValue::operator int() const {
    return to_int(value_);
}
AttributeValue::operator bool() const {
    return to_bool(value_);
}
AttributeValue::operator double() const {
    return to_double(value_);
}
AttributeValue::operator std::string() const {
    return to_string(value_);
}
AttributeValue::operator boost::logic::tribool() const {
    return to_logical(value_);
}
AttributeValue::operator IfcUtil::IfcBaseClass*() const {
    return to_instance(file_, value_);
}
AttributeValue::operator std::vector<int>() const {
    return to_vector<int>(value_, to_int);
}
AttributeValue::operator std::vector<double>() const {
    return to_vector<double>(value_, to_double);
}
AttributeValue::operator std::vector<std::string>() const {
    return to_vector<std::string>(value_, to_string);
}
AttributeValue::operator std::vector<std::vector<int>>() const {
    // Every member must itself be a list: (1,(2)) throws at the first member.
    return to_vector<std::vector<int>>(value_, [](const Value* m) { return to_vector<int>(m, to_int); });
}
AttributeValue::operator std::vector<std::vector<double>>() const {
    return to_vector<std::vector<double>>(value_,
                                          [](const Value* m) { return to_vector<double>(m, to_double); });
}
AttributeValue::operator boost::shared_ptr<aggregate_of_instance>() const {
    return to_instances(file_, value_);
}

std::string AttributeValue::toString(bool upper) const {
    std::string out;
    if (value_ == nullptr) {
        out += '$';
    } else {
        IfcParse::detail::print_value(out, *value_, upper);
    }
    return out;
}

// ---- IfcEntityInstanceData --------------------------------------------------------------------

IfcEntityInstanceData::IfcEntityInstanceData(const IfcEntityInstanceData& other)
    : file_(other.file_), values_(other.values_), slot_(other.slot_), count_(other.count_),
      decl_(other.decl_) {}

// Loads the array on first use and remembers it in the object, which is why a const method changes
// values_ and count_. With no file or no slot there is nothing to load, and the caller gets null
// with a count of 0. A null result from the file is not remembered, so the next call asks again.
const Value* IfcEntityInstanceData::read_values(std::uint32_t& count) const {
    if (values_ == nullptr && file_ != nullptr && slot_ != no_slot) {
        std::uint32_t c = 0;
        const Value* v = file_->values(slot_, c);
        values_ = v;
        count_ = c;
    }
    count = values_ == nullptr ? 0 : count_;
    return values_;
}

std::size_t IfcEntityInstanceData::getArgumentCount() const {
    std::uint32_t c = 0;
    values(c);
    return c;
}

AttributeValue IfcEntityInstanceData::get_attribute_value(std::size_t index) const {
    std::uint32_t c = 0;
    const Value* v = values(c);
    if (index >= c) {
        throw IfcException("Attribute index " + std::to_string(index) + " out of range (the instance has " +
                           std::to_string(c) + " attributes)");
    }
    // The result points into the array and copies nothing, so it must not outlive the values.
    return AttributeValue(file_, v + index);
}

// With a null decl just the parenthesised list is written, for callers that have put the name out
// themselves. The text is built in a string first and goes to the stream in one unformatted write.
void IfcEntityInstanceData::toString(std::ostream& out, bool upper, const IfcParse::entity* decl) const {
    std::uint32_t c = 0;
    const Value* v = values(c);
    std::string s;
    if (decl != nullptr) {
        s += upper ? decl->name_uc() : decl->name();
    }
    s += '(';
    for (std::uint32_t k = 0; k < c; ++k) {
        if (k > 0) {
            s += ',';
        }
        IfcParse::detail::print_value(s, v[k], upper);
    }
    s += ')';
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

IfcParse::IfcFile* IfcEntityInstanceData::file() const {
    return file_ != nullptr ? file_->owner : nullptr;
}

// ---- instances ----------------------------------------------------------------------------------

namespace IfcUtil {

// Returns 0 for an instance that has no file or no slot there. Callers in this code read 0 as "no
// number" and leave the # prefix out.
unsigned IfcBaseClass::id() const {
    const IfcEntityInstanceData& d = data();
    if (d.impl() == nullptr || d.slot() == IfcEntityInstanceData::no_slot) {
        return 0;
    }
    return d.impl()->id_of(d.slot());
}

// An instance with a number prints as #12=NAME(...), one without starts at the name. A declaration
// that is not an entity has its name written here, since the data's toString takes an entity or
// null.
void IfcBaseClass::toString(std::ostream& out, bool upper) const {
    if (unsigned n = id()) {
        out << '#' << std::to_string(n) << '=';
    }
    const IfcParse::declaration& decl = declaration();
    const IfcParse::entity* e = decl.as_entity();
    if (e != nullptr) {
        data_.toString(out, upper, e);
    } else {
        out << (upper ? decl.name_uc() : decl.name());
        data_.toString(out, upper, nullptr);
    }
}

// A declaration that is not an entity is treated like an unknown name. The index found is the
// position in the value array, so attribute order in the schema and in the data must agree.
AttributeValue IfcBaseEntity::get(const std::string& name) const {
    const IfcParse::entity* e = declaration().as_entity();
    std::ptrdiff_t i = e != nullptr ? e->attribute_index(name) : -1;
    if (i < 0) {
        throw IfcParse::IfcException("Attribute '" + name + "' not found on " + declaration().name());
    }
    return data().get_attribute_value(static_cast<std::size_t>(i));
}

aggregate_of_instance::ptr IfcBaseEntity::get_inverse(const std::string& name) const {
    const IfcParse::entity* e = declaration().as_entity();
    if (e != nullptr) {
        // Compares names one by one and passes over entries whose entity or attribute reference is
        // not set; these end in the same exception as an unknown name.
        for (const IfcParse::inverse_attribute* inv : e->all_inverse_attributes()) {
            if (inv->name() == name && inv->entity_reference() != nullptr &&
                inv->attribute_reference() != nullptr) {
                std::ptrdiff_t at = inv->entity_reference()->attribute_index(inv->attribute_reference());
                return access::inverse(*this, *inv->entity_reference(), static_cast<std::size_t>(at));
            }
        }
    }
    throw IfcParse::IfcException("Inverse attribute '" + name + "' not found on " + declaration().name());
}

namespace access {

// Builds messages such as "#12 IfcWall.Name: attribute is unset". The attribute name is left out
// if the index is beyond the declared attributes, and the number if the instance has none. This
// always throws, and callers here rely on that.
void fail(const IfcBaseClass& self, std::size_t index, const char* expected) {
    std::string where = self.declaration().name();
    if (const IfcParse::entity* e = self.declaration().as_entity()) {
        if (index < e->all_attributes().size()) {
            where += "." + e->all_attributes()[index]->name();
        }
    }
    if (unsigned n = self.id()) {
        where = "#" + std::to_string(n) + " " + where;
    }
    throw IfcParse::IfcException(where + ": " + expected);
}

// First step of an accessor: it yields the raw value, or null if the attribute is unset, even a
// required one, which guarded then reports. The optional flag matters just for an instance with
// too few values: it turns the missing one into null. A derived value throws in either case.
const Value* value(const IfcBaseClass& self, std::size_t index, bool optional) {
    std::uint32_t c = 0;
    const Value* v = self.data().values(c);
    if (index >= c) {
        if (optional) {
            return nullptr;
        }
        fail(self, index, "attribute missing");
    }
    const Value* a = v + index;
    if (a->kind() == VK::Derived) {
        fail(self, index, "attribute is derived");
    }
    return a->kind() == VK::Null ? nullptr : a;
}

namespace {
// Runs a converter and adds the place to its error. The converters know the kind of the value but
// not its owner, so their IfcException is caught and thrown again through fail with the same text.
// Other exception types pass unchanged.
template <class F>
auto guarded(const IfcBaseClass& self, std::size_t index, const Value* v, F f) -> decltype(f()) {
    if (v == nullptr) {
        fail(self, index, "attribute is unset");
    }
    try {
        return f();
    } catch (const IfcParse::IfcException& e) {
        fail(self, index, e.what());
    }
}
} // namespace

std::string as_string(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] { return to_string(v); });
}
int as_int(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] { return to_int(v); });
}
double as_double(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] { return to_double(v); });
}
bool as_bool(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] { return to_bool(v); });
}
boost::logic::tribool as_logical(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] { return to_logical(v); });
}
int as_enum(const IfcBaseClass& self, std::size_t index, const Value* v,
            const IfcParse::declaration& enumeration) {
    return guarded(self, index, v, [&] {
        if (v->kind() != VK::Enum) {
            wrong_kind(v, "an enumeration");
        }
        // The enumeration argument must be an enumeration declaration, as the result of the cast
        // is used directly. The item is looked up by its text without the dots, and its offset is
        // the number returned.
        int i = enumeration.as_enumeration_type()->lookup_enum_offset(std::string(v->text()));
        if (i < 0) {
            throw IfcException("'" + std::string(v->text()) + "' is no item of " + enumeration.name());
        }
        return i;
    });
}
IfcBaseClass* as_instance(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] { return to_instance(self.data().impl(), v); });
}
aggregate_of_instance::ptr as_instances(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] { return to_instances(self.data().impl(), v); });
}
std::vector<std::string> as_strings(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] { return to_vector<std::string>(v, to_string); });
}
std::vector<int> as_ints(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] { return to_vector<int>(v, to_int); });
}
std::vector<double> as_doubles(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] { return to_vector<double>(v, to_double); });
}
std::vector<std::vector<int>> as_ints2(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] {
        return to_vector<std::vector<int>>(v, [](const Value* m) { return to_vector<int>(m, to_int); });
    });
}
std::vector<std::vector<double>> as_doubles2(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return guarded(self, index, v, [&] {
        return to_vector<std::vector<double>>(v,
                                              [](const Value* m) { return to_vector<double>(m, to_double); });
    });
}

// Never throws, so an unset attribute or one that is no list counts as 0, whereas instances_each
// throws for both.
std::size_t instances_count(const IfcBaseClass& self, std::size_t index, const Value* v) {
    return v != nullptr && v->kind() == VK::List ? v->count() : 0;
}

void instances_each(const IfcBaseClass& self, std::size_t index, const Value* v, void* ctx, Sink sink) {
    guarded(self, index, v, [&] {
        const Value& l = list_of(v);
        FileImpl* f = self.data().impl();
        for (std::uint32_t k = 0; k < l.count(); ++k) {
            // An IfcException thrown by the sink passes through guarded as well, so it gains the
            // instance and attribute prefix. Members before the failing one have already been
            // delivered.
            sink(ctx, to_instance(f, &l.list()[k]));
        }
        return 0;
    });
}

void wrong_member(const IfcParse::declaration& expected) {
    throw IfcParse::IfcException("a member is not " + expected.name());
}

// Counts without creating any object. An instance outside a file, a relation of another schema or
// an attribute index out of range gives 0 and no error.
std::size_t inverse_count(const IfcBaseClass& self, const IfcParse::entity& relation, std::size_t attribute) {
    FileImpl* f = self.data().impl();
    const std::uint32_t slot = self.data().slot();
    if (f == nullptr || slot == IfcEntityInstanceData::no_slot || f->schema == nullptr ||
        relation.schema() != f->schema || attribute >= relation.attribute_count()) {
        return 0;
    }
    // The range is half open: first 4 and last 7 mean three entries.
    const auto [first, last] = f->inverse_table(relation, attribute).range(slot);
    return last - first;
}

std::size_t inverse_each(const IfcBaseClass& self, const IfcParse::entity& relation, std::size_t attribute,
                         void* ctx, Sink sink) {
    FileImpl* f = self.data().impl();
    const std::uint32_t slot = self.data().slot();
    if (f == nullptr || slot == IfcEntityInstanceData::no_slot || f->schema == nullptr ||
        relation.schema() != f->schema || attribute >= relation.attribute_count()) {
        return 0;
    }
    const IfcParse::detail::InverseTable& t = f->inverse_table(relation, attribute);
    const auto [first, last] = t.range(slot);
    for (std::uint32_t k = first; k < last; ++k) {
        // The table holds slots, and the object for each is fetched from the file just before it
        // is delivered. The same relation can appear more than once if the table lists it so.
        sink(ctx, f->object(t.rels[k]));
    }
    return last - first;
}

// Returns the address of a list pointer that belongs to this instance, kind and code, or null
// without a file. The pointer is null when newly made, and a later call with the same arguments
// gives the same address, so the caller can fill it once and find it again.
void** kept_list(const IfcBaseClass& self, const void* kind, std::uint32_t code) {
    FileImpl* f = self.data().impl();
    if (f == nullptr) {
        return nullptr;
    }
    const std::uint32_t slot = self.data().slot();
    // Without a slot there is no chain to hang the list on, so the address of the value array
    // serves as the key instead.
    if (slot == IfcEntityInstanceData::no_slot) {
        std::uint32_t count = 0;
        return f->lists.get(self.data().values(count), kind, code);
    }
    // Kept with the instance, where the walk finds them without a search of the whole file.
    IfcParse::detail::SlotList*& head = f->slot_lists[slot];
    const std::uint64_t key = IfcParse::detail::SlotList::make_key(kind, code);
    for (IfcParse::detail::SlotList* l = head; l != nullptr; l = l->next) {
        if (l->key == key) {
            return &l->list;
        }
    }
    void* where = f->arena.allocate(sizeof(IfcParse::detail::SlotList), alignof(IfcParse::detail::SlotList));
    // The new node goes to the front of the chain and takes the old head as its next. Existing
    // nodes do not move, so addresses returned earlier stay valid.
    head = new (where) IfcParse::detail::SlotList{key, nullptr, head};
    return &head->list;
}

// The memory is raw and comes from the file's arena, so the caller has to construct the object in
// it. Null means the instance has no file.
void* list_storage(const IfcBaseClass& self, std::size_t size, std::size_t align) {
    FileImpl* f = self.data().impl();
    return f == nullptr ? nullptr : f->arena.allocate(size, align);
}

const boost::shared_ptr<void>* list_anchor(const IfcBaseClass& self) {
    FileImpl* f = self.data().impl();
    if (f == nullptr) {
        return nullptr;
    }
    // Created on first request and then shared by all instances of the file. The char is a mere
    // placeholder: what matters is the shared owner.
    if (!f->anchor) {
        f->anchor = boost::make_shared<char>('\0');
    }
    return &f->anchor;
}

aggregate_of_instance::ptr inverse(const IfcBaseClass& self, const IfcParse::entity& relation,
                                   std::size_t attribute) {
    IfcParse::IfcFile* f = self.file();
    // Without a file the caller still gets an empty aggregate and not a null pointer, so it can
    // loop over the result without a check.
    if (f == nullptr) {
        return aggregate_of_instance::ptr(new aggregate_of_instance());
    }
    return f->getInverse(&self, relation, attribute);
}

} // namespace access
} // namespace IfcUtil
