// Schema objects built from the generated tables.
#include "Internal.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace IfcParse {

namespace {

// Turns the tables of a schema into linked declaration objects and answers lookups on them. The
// schema_definition constructor works in passes: it creates the declarations, builds the parameter
// types that point at them, links supertypes and own attributes, passes inherited members down the
// entity tree, and last fills the parser hints, keyword table and read-ahead flags. A
// declaration's position in the table is its number throughout, shared by declarations_,
// decl_store and the keyword table. The SchemaIndex owns the objects; the links between them are
// plain pointers.
std::string upper(const std::string& s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

inline unsigned char ascii_upper(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 32) : u;
}

// Only a is folded, so b must already be in upper case; with a lower-case letter in b, only an
// identical text would match.
bool iequal(const char* a, std::size_t na, const std::string& b) {
    if (na != b.size()) {
        return false;
    }
    if (std::memcmp(a, b.data(), na) == 0) {
        return true;
    }
    for (std::size_t i = 0; i < na; ++i) {
        if (ascii_upper(a[i]) != static_cast<unsigned char>(b[i])) {
            return false;
        }
    }
    return true;
}

// An FNV-1a hash. The mask also merges some characters that are not letters, which costs at most
// extra probes, as find compares the full name.
std::uint32_t keyword_hash(const char* s, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
        // Clearing bit 5 folds the case of letters; both sides of a lookup hash the same way.
        h ^= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i]) & 0xdfu);
        h *= 16777619u;
    }
    return h;
}

} // namespace

namespace detail {

const Hint any_hint{};

// Open addressing with linear probing: a slot holds a declaration number plus one, and 0 ends the
// search. The walk wraps at the mask and comes to an end because the constructor leaves empty
// slots in the table.
int SchemaIndex::find(const char* name, std::size_t length) const {
    std::uint32_t h = keyword_hash(name, length) & keyword_mask;
    while (keyword_table[h] != 0) {
        const declaration* d = decl_store[keyword_table[h] - 1].get();
        if (iequal(name, length, d->name_uc())) {
            return static_cast<int>(keyword_table[h] - 1);
        }
        h = (h + 1) & keyword_mask;
    }
    return -1;
}

} // namespace detail

// name_uc_ is made from the member, as the parameter has been moved from by then; name_ must
// therefore stay declared before name_uc_.
declaration::declaration(std::string name, std::size_t index)
    : name_(std::move(name)), name_uc_(upper(name_)), index_(index) {}

bool declaration::is(const declaration& other) const {
    if (this == &other) {
        return true;
    }
    const entity* e = as_entity();
    if (e == nullptr || other.as_entity() == nullptr) {
        return false;
    }
    for (const entity* s = e->supertype(); s != nullptr; s = s->supertype()) {
        // Compared by address, so an entity of the same name in another schema_definition does not
        // match.
        if (s == &other) {
            return true;
        }
    }
    return false;
}

bool declaration::is(const std::string& name) const {
    const std::string u = upper(name);
    if (name_uc_ == u) {
        return true;
    }
    const entity* e = as_entity();
    for (const entity* s = e ? e->supertype() : nullptr; s != nullptr; s = s->supertype()) {
        if (s->name_uc() == u) {
            return true;
        }
    }
    return false;
}

int enumeration_type::lookup_enum_offset(const std::string& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // iequal needs its right side in upper case, so the item is folded before the comparison.
        if (iequal(item.data(), item.size(), upper(items_[i]))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The name must match in case, unlike declaration names. Inherited attributes are counted first,
// as all_ starts with those of the supertype.
std::ptrdiff_t entity::attribute_index(const std::string& name) const {
    for (std::size_t i = 0; i < all_.size(); ++i) {
        if (all_[i]->name() == name) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

std::ptrdiff_t entity::attribute_index(const attribute* a) const {
    for (std::size_t i = 0; i < all_.size(); ++i) {
        if (all_[i] == a) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

// The members of these classes that are set after construction.
class schema_builder_access {
public:
    static void set_type(type_declaration& d, const parameter_type* t);
    static void set_items(select_type& d, std::vector<const declaration*> items);
};

void schema_builder_access::set_type(type_declaration& d, const parameter_type* t) {
    d.type_ = t;
}
void schema_builder_access::set_items(select_type& d, std::vector<const declaration*> items) {
    d.items_ = std::move(items);
}

// A record may refer to a declaration further down the table, so all declarations are created
// first and linked afterwards. The numbers in the tables are used as indexes directly and must lie
// within their arrays.
schema_definition::schema_definition(const detail::SchemaTables& t)
    : name_(t.name), index_(new detail::SchemaIndex()) {
    using namespace detail;
    SchemaIndex& ix = *index_;
    ix.factories = t.factories;
    ix.instance_size = t.instance_size;
    const std::size_t n = t.decl_count;
    ix.decl_store.resize(n);
    std::vector<type_declaration*> tdecls(n, nullptr);
    std::vector<select_type*> sdecls(n, nullptr);
    std::vector<entity*> edecls(n, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        const DeclRec& r = t.decls[i];
        switch (r.kind) {
        case DeclType: {
            auto* d = new type_declaration(r.name, i, nullptr);
            tdecls[i] = d;
            ix.decl_store[i].reset(d);
            break;
        }
        case DeclSelect: {
            auto* d = new select_type(r.name, i, {});
            sdecls[i] = d;
            ix.decl_store[i].reset(d);
            break;
        }
        case DeclEnum: {
            // Here a is the first item and b the count: 10 and 3 take items 10, 11 and 12.
            std::vector<std::string> items(t.enum_items + r.a, t.enum_items + r.a + r.b);
            ix.decl_store[i].reset(new enumeration_type(r.name, i, std::move(items)));
            break;
        }
        case DeclEntity: {
            auto* d = new entity(r.name, i, r.b != 0, nullptr);
            edecls[i] = d;
            ix.decl_store[i].reset(d);
            break;
        }
        }
        ix.decl_store[i]->schema_ = this;
        declarations_.push_back(ix.decl_store[i].get());
    }
    // Attribute types, elements before the aggregates that hold them.
    std::vector<const parameter_type*> types(t.type_count, nullptr);
    // Builds record k once and remembers it, so a shared record gives one object. An element may
    // stand later in the table than its aggregate; the recursion builds it first, which requires
    // that no aggregate contains itself.
    std::function<const parameter_type*(std::size_t)> make_type =
        [&](std::size_t k) -> const parameter_type* {
        if (types[k] != nullptr) {
            return types[k];
        }
        const TypeRec& r = t.types[k];
        parameter_type* p = nullptr;
        if (r.kind == 0) {
            p = new simple_type(static_cast<simple_type::data_type>(r.sub));
        } else if (r.kind == 1) {
            p = new named_type(declarations_[static_cast<std::size_t>(r.ref)]);
        } else {
            const parameter_type* el = make_type(static_cast<std::size_t>(r.ref));
            p = new aggregation_type(static_cast<aggregation_type::aggregate_type>(r.sub), r.lower, r.upper,
                                     el);
        }
        ix.type_store.emplace_back(p);
        types[k] = p;
        return p;
    };
    for (std::size_t k = 0; k < t.type_count; ++k) {
        make_type(k);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const DeclRec& r = t.decls[i];
        if (tdecls[i] != nullptr) {
            schema_builder_access::set_type(*tdecls[i], types[static_cast<std::size_t>(r.a)]);
        } else if (sdecls[i] != nullptr) {
            std::vector<const declaration*> items;
            for (std::int32_t k = 0; k < r.b; ++k) {
                items.push_back(declarations_[static_cast<std::size_t>(t.select_items[r.a + k])]);
            }
            schema_builder_access::set_items(*sdecls[i], std::move(items));
        } else if (edecls[i] != nullptr) {
            entity& e = *edecls[i];
            e.supertype_ = r.a >= 0 ? edecls[static_cast<std::size_t>(r.a)] : nullptr;
            for (std::int32_t k = 0; k < r.d; ++k) {
                const AttrRec& a = t.attrs[r.c + k];
                ix.attr_store.emplace_back(
                    new attribute(a.name, types[static_cast<std::size_t>(a.type)], a.optional != 0, &e));
                e.own_.push_back(ix.attr_store.back().get());
            }
            entities_.push_back(&e);
        }
    }
    // Inherited attributes, derived flags and subtypes, supertypes first.
    std::vector<entity*> by_depth;
    for (entity* e : edecls) {
        if (e != nullptr) {
            // Depth counts supertypes: a root has 0, its child 1. Sorting by it ensures that a
            // supertype is finished before its subtypes copy from it; equal depths keep their
            // table order.
            int depth = 0;
            for (const entity* s = e->supertype_; s != nullptr; s = s->supertype_) {
                ++depth;
            }
            e->depth_ = depth;
            by_depth.push_back(e);
        }
    }
    std::stable_sort(by_depth.begin(), by_depth.end(),
                     [](const entity* a, const entity* b) { return a->depth_ < b->depth_; });
    for (entity* e : by_depth) {
        const DeclRec& r = t.decls[e->index_in_schema()];
        if (e->supertype_ != nullptr) {
            auto* sup = const_cast<entity*>(e->supertype_);
            // Inherited attributes come first, so an attribute keeps its position in every
            // subtype: after three inherited ones, the entity's own start at 3.
            e->all_ = sup->all_;
            e->derived_ = sup->derived_;
            e->all_inverse_ = sup->all_inverse_;
            sup->subtypes_.push_back(e);
        }
        for (const attribute* a : e->own_) {
            e->all_.push_back(a);
            e->derived_.push_back(false);
        }
        for (std::int32_t k = 0; k < r.h; ++k) {
            // The search covers inherited attributes, so a subtype can mark one as derived in its
            // own copy of the flags without changing the supertype. Names that are not found are
            // ignored.
            std::ptrdiff_t at = e->attribute_index(std::string(t.derived_names[r.g + k]));
            if (at >= 0) {
                e->derived_[static_cast<std::size_t>(at)] = true;
            }
        }
    }
    // A separate pass, because the target of an inverse may be a deeper entity, and its all_ must
    // be complete before the attribute is looked up.
    for (entity* e : by_depth) {
        const DeclRec& r = t.decls[e->index_in_schema()];
        for (std::int32_t k = 0; k < r.f; ++k) {
            const InverseRec& v = t.inverses[r.e + k];
            const entity* target = edecls[static_cast<std::size_t>(v.entity)];
            std::ptrdiff_t at = target->attribute_index(std::string(v.attribute));
            const attribute* followed = at >= 0 ? target->all_[static_cast<std::size_t>(at)] : nullptr;
            ix.inverse_store.emplace_back(
                new inverse_attribute(v.name, static_cast<inverse_attribute::aggregate_type>(v.aggregate),
                                      v.lower, v.upper, target, followed));
            e->own_inverse_.push_back(ix.inverse_store.back().get());
        }
    }
    // Runs once all own inverses exist; supertypes still go first, so the list copied from above
    // is already complete.
    for (entity* e : by_depth) {
        if (e->supertype_ != nullptr) {
            e->all_inverse_ = e->supertype_->all_inverse_;
        } else {
            e->all_inverse_.clear();
        }
        for (const inverse_attribute* v : e->own_inverse_) {
            e->all_inverse_.push_back(v);
        }
    }
    // Hints for the parser.
    ix.hints.resize(t.type_count);
    std::vector<char> done(t.type_count, 0);
    std::function<void(std::size_t)> make_hint = [&](std::size_t k) {
        if (done[k] != 0) {
            return;
        }
        done[k] = 1;
        const TypeRec& r = t.types[k];
        Hint& h = ix.hints[k];
        if (r.kind == 0) {
            switch (static_cast<simple_type::data_type>(r.sub)) {
            case simple_type::binary_type:
                h.kind = H_Binary;
                break;
            case simple_type::boolean_type:
                h.kind = H_Bool;
                break;
            case simple_type::integer_type:
                h.kind = H_Int;
                break;
            case simple_type::logical_type:
                h.kind = H_Logical;
                break;
            case simple_type::number_type:
            case simple_type::real_type:
                h.kind = H_Real;
                break;
            case simple_type::string_type:
                h.kind = H_String;
                break;
            }
        } else if (r.kind == 1) {
            const DeclRec& d = t.decls[r.ref];
            h.decl = declarations_[static_cast<std::size_t>(r.ref)];
            if (d.kind == DeclEntity) {
                h.kind = H_Entity;
            } else if (d.kind == DeclSelect) {
                h.kind = H_Select;
            } else if (d.kind == DeclEnum) {
                h.kind = H_Enum;
            } else {
                // A defined type takes over the whole hint of its underlying type, decl included,
                // so chains collapse: a type over a type over STRING ends as H_String. The other
                // hint must be filled before it is copied.
                make_hint(static_cast<std::size_t>(d.a));
                h = ix.hints[static_cast<std::size_t>(d.a)];
            }
        } else {
            make_hint(static_cast<std::size_t>(r.ref));
            h.kind = H_List;
            h.element = &ix.hints[static_cast<std::size_t>(r.ref)];
        }
    };
    for (std::size_t k = 0; k < t.type_count; ++k) {
        make_hint(k);
    }
    // Static, because decl_hint keeps its address after the constructor ends; one object serves
    // all enumerations and so names no declaration.
    static const Hint enum_hint{H_Enum, nullptr, nullptr};
    ix.decl_hint.assign(n, &any_hint);
    ix.entity_hints.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const DeclRec& r = t.decls[i];
        if (r.kind == DeclType) {
            ix.decl_hint[i] = &ix.hints[static_cast<std::size_t>(r.a)];
        } else if (r.kind == DeclEnum) {
            ix.decl_hint[i] = &enum_hint;
        } else if (r.kind == DeclEntity) {
            for (const attribute* a : edecls[i]->all_) {
                const parameter_type* pt = a->type_of_attribute();
                // Recovers the record number from the pointer, which occurs once in types. Hints
                // are added in the order of all_, so one attribute index serves both.
                std::size_t k =
                    static_cast<std::size_t>(std::find(types.begin(), types.end(), pt) - types.begin());
                ix.entity_hints[i].push_back(&ix.hints[k]);
            }
        }
    }
    // Keyword table.
    std::uint32_t size = 1;
    while (size < n * 4) {
        size <<= 1;
    }
    ix.keyword_table.assign(size, 0);
    ix.keyword_mask = size - 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& nm = declarations_[i]->name_uc();
        std::uint32_t h = keyword_hash(nm.data(), nm.size()) & ix.keyword_mask;
        // The same probing as in find, so a name pushed off its first slot is still met on the
        // way.
        while (ix.keyword_table[h] != 0) {
            h = (h + 1) & ix.keyword_mask;
        }
        ix.keyword_table[h] = static_cast<std::uint32_t>(i + 1);
    }
    // The index threads read ahead the values of every entity but the representation items: the
    // geometry, which is the bulk of most models and which most uses of a file never read.
    const declaration* geometry = nullptr;
    // If the schema has no such entity, geometry stays null and every entity is read ahead.
    for (const declaration* d : declarations_) {
        if (d->name() == "IfcRepresentationItem") {
            geometry = d;
        }
    }
    ix.read_ahead.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        ix.read_ahead[i] = edecls[i] != nullptr && (geometry == nullptr || !edecls[i]->is(*geometry)) ? 1 : 0;
    }
}

// The index owns the declarations, types and attributes, so pointers handed out by this schema
// must not be used after it is gone.
schema_definition::~schema_definition() {
    delete index_;
}

const declaration* schema_definition::find_declaration(const char* name, std::size_t length) const {
    int i = index_->find(name, length);
    return i < 0 ? nullptr : declarations_[static_cast<std::size_t>(i)];
}

// Unlike find_declaration, which gives null for an unknown name, this throws, so the result needs
// no check.
const declaration* schema_definition::declaration_by_name(const std::string& name) const {
    const declaration* d = find_declaration(name.data(), name.size());
    if (d == nullptr) {
        throw IfcException("Entity or type " + name + " not found in schema " + name_);
    }
    return d;
}

} // namespace IfcParse
