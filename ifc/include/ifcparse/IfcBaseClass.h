// Instances, their attribute data and attribute values.
#pragma once

#include "ifcparse/IfcSchema.h"

#include <boost/logic/tribool.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace IfcParse {
class IfcFile;
namespace detail {
struct FileImpl;
class Value;
} // namespace detail
} // namespace IfcParse

namespace IfcParse {
// The declaration at that index of the IFC4 schema (the schema whose instances the library makes).
const declaration& declaration_at(std::size_t index);
} // namespace IfcParse

namespace IfcUtil {

// Kinds of attribute values; the numbers are part of the interface.
enum ArgumentType {
    Argument_NULL,
    Argument_DERIVED,
    Argument_INT,
    Argument_BOOL,
    Argument_LOGICAL,
    Argument_DOUBLE,
    Argument_STRING,
    Argument_BINARY,
    Argument_ENUMERATION,
    Argument_ENTITY_INSTANCE,
    Argument_EMPTY_AGGREGATE,
    Argument_AGGREGATE_OF_INT,
    Argument_AGGREGATE_OF_DOUBLE,
    Argument_AGGREGATE_OF_STRING,
    Argument_AGGREGATE_OF_BINARY,
    Argument_AGGREGATE_OF_ENTITY_INSTANCE,
    Argument_AGGREGATE_OF_EMPTY_AGGREGATE,
    Argument_AGGREGATE_OF_AGGREGATE_OF_INT,
    Argument_AGGREGATE_OF_AGGREGATE_OF_DOUBLE,
    Argument_AGGREGATE_OF_AGGREGATE_OF_ENTITY_INSTANCE,
    Argument_UNKNOWN
};

// The name of a kind as the library prints it, for example "INT" or "ENTITY INSTANCE".
const char* ArgumentTypeToString(ArgumentType type);

class IfcBaseClass;

} // namespace IfcUtil

template <class T> class aggregate_of;
using aggregate_of_instance = aggregate_of<IfcUtil::IfcBaseClass>;

// A list of instances in a fixed order, shared through boost::shared_ptr. The lists that a file hands
// out live in the file's memory, stay valid while the file lives and cannot be changed (changing one
// throws IfcParse::IfcException); a copy of one is a list of its own.
template <class T> class aggregate_of {
public:
    using ptr = boost::shared_ptr<aggregate_of<T>>;
    using it = T* const*;
    using const_iterator = it;
    using value_type = T*;

    aggregate_of() = default;
    aggregate_of(const aggregate_of& other) {
        reserve(other.size());
        for (T* item : other) {
            push(item);
        }
    }
    aggregate_of& operator=(const aggregate_of& other) {
        if (this != &other) {
            if (fixed()) {
                read_only();
            }
            aggregate_of copy(other);
            swap(copy);
        }
        return *this;
    }
    ~aggregate_of() {
        if (!fixed()) {
            delete[] items_;
        }
    }

    // A list whose members are kept in the memory after it, with room for exactly n members.
    static aggregate_of* in_place(void* where, std::size_t n) {
        auto* list = new (where) aggregate_of();
        list->items_ = reinterpret_cast<T**>(static_cast<char*>(where) + sizeof(aggregate_of));
        list->cap_ = fixed_bit | static_cast<std::uint32_t>(n);
        return list;
    }

    void push(T* item) {
        if (size_ == capacity()) {
            grow(std::size_t(size_) + 1);
        }
        items_[size_++] = item;
    }
    // Empties a list made by in_place, to fill it again after a fill that did not complete.
    void clear_in_place() { size_ = 0; }
    void reserve(std::size_t n) {
        if (n > capacity()) {
            grow(n);
        }
    }
    it begin() const { return items_; }
    it end() const { return items_ + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* operator[](std::size_t i) const { return items_[i]; }

    // The members that are of class U (or a subtype), in order.
    template <class U> typename aggregate_of<U>::ptr as() const {
        typename aggregate_of<U>::ptr out(new aggregate_of<U>());
        for (T* item : *this) {
            if (item != nullptr) {
                if (U* u = item->template as<U>()) {
                    out->push(u);
                }
            }
        }
        return out;
    }

private:
    static constexpr std::uint32_t fixed_bit = 0x80000000u;
    bool fixed() const { return (cap_ & fixed_bit) != 0; }
    std::size_t capacity() const { return cap_ & ~fixed_bit; }
    void swap(aggregate_of& other) {
        std::swap(items_, other.items_);
        std::swap(size_, other.size_);
        std::swap(cap_, other.cap_);
    }
    [[noreturn]] static void read_only() {
        throw IfcParse::IfcException(
            "A list of instances that the file holds cannot be changed; change a copy");
    }
    void grow(std::size_t n) {
        if (fixed()) {
            read_only();
        }
        if (n >= fixed_bit) {
            throw std::length_error("list of instances too long");
        }
        std::size_t cap = std::max<std::size_t>(n, std::min<std::size_t>(fixed_bit - 1, capacity() * 2));
        T** items = new T*[cap];
        std::copy(items_, items_ + size_, items);
        delete[] items_;
        items_ = items;
        cap_ = static_cast<std::uint32_t>(cap);
    }

    T** items_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 0;
};

template <class T> using IfcTemplatedEntityList = aggregate_of<T>;
using IfcEntityList = aggregate_of_instance;

class IfcEntityInstanceData;

// One attribute value of an instance. It refers to the data it came from and stays valid while the
// file lives. The conversions throw IfcParse::IfcException when the value is of another kind.
class AttributeValue {
public:
    AttributeValue(IfcParse::detail::FileImpl* file, const IfcParse::detail::Value* value)
        : file_(file), value_(value) {}

    bool isNull() const;
    IfcUtil::ArgumentType type() const;
    // Number of members of an aggregate; 0 for other kinds.
    std::size_t size() const;

    operator int() const;
    operator bool() const;
    operator double() const;
    // The text of a string, the item name of an enumeration (without dots), or the digits of a binary.
    operator std::string() const;
    operator boost::logic::tribool() const;
    operator IfcUtil::IfcBaseClass*() const;
    operator std::vector<int>() const;
    operator std::vector<double>() const;
    operator std::vector<std::string>() const;
    operator std::vector<std::vector<int>>() const;
    operator std::vector<std::vector<double>>() const;
    operator boost::shared_ptr<aggregate_of_instance>() const;

    // The value in the file's notation (see IfcEntityInstanceData::toString).
    std::string toString(bool upper = false) const;

    const IfcParse::detail::Value* raw() const { return value_; }
    IfcParse::detail::FileImpl* file() const { return file_; }

private:
    IfcParse::detail::FileImpl* file_;
    const IfcParse::detail::Value* value_;
};

// The attribute values of one instance. The data of an instance in a file is read from the file when
// it is first used; copies refer to the same values and are valid while the file lives.
class IfcEntityInstanceData {
public:
    static constexpr std::uint32_t no_slot = 0xffffffffu;

    IfcEntityInstanceData() = default;
    IfcEntityInstanceData(const IfcEntityInstanceData& other);
    // Takes the other's values; the instance that holds this data stays of its own class.
    IfcEntityInstanceData& operator=(const IfcEntityInstanceData& other) {
        file_ = other.file_;
        values_ = other.values_;
        slot_ = other.slot_;
        count_ = other.count_;
        return *this;
    }

    // Number of attributes; throws IfcException when the instance cannot be read.
    std::size_t getArgumentCount() const;
    std::size_t size() const { return getArgumentCount(); }
    // Throws IfcException for an index out of range or an instance that cannot be read.
    AttributeValue get_attribute_value(std::size_t index) const;

    // Writes the attributes in the file's notation: "(" the values separated by "," ")", preceded by
    // the entity's name when one is given. Strings are written between single quotes with their
    // characters as held, reals with up to 15 significant digits and always a decimal point. With
    // upper set, names are written in upper case and strings are escaped as in the file.
    void toString(std::ostream& out, bool upper = false, const IfcParse::entity* decl = nullptr) const;

    // The file the data belongs to (null for default-constructed data).
    IfcParse::IfcFile* file() const;

    // Internal.
    IfcEntityInstanceData(IfcParse::detail::FileImpl* file, std::uint32_t slot,
                          const IfcParse::detail::Value* values, std::uint32_t count)
        : file_(file), values_(values), slot_(slot), count_(static_cast<std::uint16_t>(count)) {}
    IfcParse::detail::FileImpl* impl() const { return file_; }
    std::uint32_t slot() const { return slot_; }
    // Most attributes an instance can have.
    static constexpr std::uint32_t max_count = 0xffff;
    const IfcParse::detail::Value* values(std::uint32_t& count) const {
        if (values_ != nullptr) {
            count = count_;
            return values_;
        }
        return read_values(count);
    }
    const IfcParse::detail::Value* cached(std::uint32_t& count) const {
        count = count_;
        return values_;
    }
    void set_values(const IfcParse::detail::Value* values, std::uint32_t count) {
        values_ = values;
        count_ = static_cast<std::uint16_t>(count);
    }

private:
    friend class IfcUtil::IfcBaseClass;
    // The values, read from the file when they are first asked for.
    const IfcParse::detail::Value* read_values(std::uint32_t& count) const;
    IfcParse::detail::FileImpl* file_ = nullptr;
    mutable const IfcParse::detail::Value* values_ = nullptr;
    std::uint32_t slot_ = no_slot;
    mutable std::uint16_t count_ = 0;
    // The declaration (its index in the schema) of the instance whose data this is.
    std::uint16_t decl_ = 0;
};

namespace IfcUtil {

class IfcBaseClass {
public:
    const IfcParse::declaration& declaration() const { return IfcParse::declaration_at(data_.decl_); }
    const IfcEntityInstanceData& data() const { return data_; }
    IfcEntityInstanceData& data() { return data_; }
    // The instance's number in the file; 0 for instances that are not in a file by themselves
    // (typed values and views constructed from data).
    unsigned id() const;
    IfcParse::IfcFile* file() const { return data_.file(); }

    template <class T> T* as() {
        if constexpr (std::is_same_v<std::remove_cv_t<T>, IfcBaseClass>) {
            return this;
        } else {
            return declaration().is(T::Class()) ? static_cast<T*>(this) : nullptr;
        }
    }
    template <class T> const T* as() const { return const_cast<IfcBaseClass*>(this)->as<T>(); }

    // "#id=" (for an instance of a file), the name and the attributes.
    void toString(std::ostream& out, bool upper = false) const;

protected:
    IfcBaseClass(const IfcParse::declaration* decl, IfcEntityInstanceData data) : data_(data) {
        data_.decl_ = static_cast<std::uint16_t>(decl->index_in_schema());
    }

private:
    IfcEntityInstanceData data_;
};

class IfcBaseEntity : public IfcBaseClass {
public:
    // The value of an attribute by exact name; throws IfcParse::IfcException when the entity has no
    // attribute of that name.
    AttributeValue get(const std::string& name) const;
    // The instances that refer to this one through an inverse attribute of that name.
    aggregate_of_instance::ptr get_inverse(const std::string& name) const;

protected:
    IfcBaseEntity(const IfcParse::declaration* decl, IfcEntityInstanceData data) : IfcBaseClass(decl, data) {}
};

class IfcBaseType : public IfcBaseClass {
public:
    IfcBaseType(const IfcParse::declaration* decl, IfcEntityInstanceData data) : IfcBaseClass(decl, data) {}
};

// Helpers of the generated accessors.
namespace access {
[[noreturn]] void fail(const IfcBaseClass& self, std::size_t index, const char* expected);
const IfcParse::detail::Value* value(const IfcBaseClass& self, std::size_t index, bool optional);
std::string as_string(const IfcBaseClass& self, std::size_t index, const IfcParse::detail::Value* v);
int as_int(const IfcBaseClass& self, std::size_t index, const IfcParse::detail::Value* v);
double as_double(const IfcBaseClass& self, std::size_t index, const IfcParse::detail::Value* v);
bool as_bool(const IfcBaseClass& self, std::size_t index, const IfcParse::detail::Value* v);
boost::logic::tribool as_logical(const IfcBaseClass& self, std::size_t index,
                                 const IfcParse::detail::Value* v);
int as_enum(const IfcBaseClass& self, std::size_t index, const IfcParse::detail::Value* v,
            const IfcParse::declaration& enumeration);
IfcBaseClass* as_instance(const IfcBaseClass& self, std::size_t index, const IfcParse::detail::Value* v);
aggregate_of_instance::ptr as_instances(const IfcBaseClass& self, std::size_t index,
                                        const IfcParse::detail::Value* v);
std::vector<std::string> as_strings(const IfcBaseClass& self, std::size_t index,
                                    const IfcParse::detail::Value* v);
std::vector<int> as_ints(const IfcBaseClass& self, std::size_t index, const IfcParse::detail::Value* v);
std::vector<double> as_doubles(const IfcBaseClass& self, std::size_t index, const IfcParse::detail::Value* v);
std::vector<std::vector<int>> as_ints2(const IfcBaseClass& self, std::size_t index,
                                       const IfcParse::detail::Value* v);
std::vector<std::vector<double>> as_doubles2(const IfcBaseClass& self, std::size_t index,
                                             const IfcParse::detail::Value* v);
aggregate_of_instance::ptr inverse(const IfcBaseClass& self, const IfcParse::entity& relation,
                                   std::size_t attribute);
// The place where the file of self keeps the list of self for (kind, code), so that a list stays
// valid while the file lives (also when a caller only holds the reference of a temporary pointer)
// and asking again gives the same list; null without a file. kind is the list's member class or the
// relation of an inverse; code tells the lists of one kind apart (see list_code).
void** kept_list(const IfcBaseClass& self, const void* kind, std::uint32_t code);
// Codes of kept lists: an unset list, the list of an attribute, the inverse list through an attribute.
constexpr std::uint32_t empty_list_code = 0;
constexpr std::uint32_t attribute_list_code(std::size_t index) {
    return 1 + static_cast<std::uint32_t>(index);
}
constexpr std::uint32_t inverse_list_code(std::size_t attribute) {
    return 0x8000u + static_cast<std::uint32_t>(attribute);
}

template <class T>
T* typed_instance(const IfcBaseClass& self, std::size_t index, const IfcParse::detail::Value* v) {
    IfcBaseClass* inst = as_instance(self, index, v);
    if constexpr (std::is_same_v<T, IfcBaseClass>) {
        return inst;
    } else {
        T* t = inst->template as<T>();
        if (t == nullptr) {
            fail(self, index, T::Class().name().c_str());
        }
        return t;
    }
}

// Calls sink(ctx, instance) for each member of an aggregate of instances, or for each relation that
// refers to self through the attribute; the first returns the number of members beforehand.
using Sink = void (*)(void* ctx, IfcBaseClass* item);
std::size_t instances_count(const IfcBaseClass& self, std::size_t index, const IfcParse::detail::Value* v);
void instances_each(const IfcBaseClass& self, std::size_t index, const IfcParse::detail::Value* v, void* ctx,
                    Sink sink);
std::size_t inverse_each(const IfcBaseClass& self, const IfcParse::entity& relation, std::size_t attribute,
                         void* ctx, Sink sink);
std::size_t inverse_count(const IfcBaseClass& self, const IfcParse::entity& relation, std::size_t attribute);
[[noreturn]] void wrong_member(const IfcParse::declaration& expected);

// The anchor whose ownership the lists of the file of self share; null without a file.
const boost::shared_ptr<void>* list_anchor(const IfcBaseClass& self);
// Memory that the file of self holds until it closes; null without a file.
void* list_storage(const IfcBaseClass& self, std::size_t size, std::size_t align);

// A list kept at *place (made with room for n members by new_list), shared with the file's anchor.
template <class T> typename aggregate_of<T>::ptr share(const IfcBaseClass& self, void* list) {
    return typename aggregate_of<T>::ptr(*list_anchor(self), static_cast<aggregate_of<T>*>(list));
}

// A new list with room for n members, in the memory of the file of self when there is one.
template <class T> typename aggregate_of<T>::ptr new_list(const IfcBaseClass& self, std::size_t n) {
    void* mem = list_storage(self, sizeof(aggregate_of<T>) + n * sizeof(T*), alignof(aggregate_of<T>));
    if (mem == nullptr) {
        auto out = boost::make_shared<aggregate_of<T>>();
        out->reserve(n);
        return out;
    }
    return share<T>(self, aggregate_of<T>::in_place(mem, n));
}

// Gives the list kept for (kind, code), or makes it with room for n members, fills it with fill(list)
// and keeps it.
template <class T, class Fill>
typename aggregate_of<T>::ptr kept(const IfcBaseClass& self, const void* kind, std::uint32_t code,
                                   std::size_t n, Fill fill) {
    void** place = kept_list(self, kind, code);
    if (place == nullptr) {
        auto out = new_list<T>(self, n);
        fill(*out);
        return out;
    }
    // The place holds the list, marked in its lowest bit while it is being filled; a list whose fill
    // failed is filled again the next time, so that failed calls take no more memory.
    const auto held = reinterpret_cast<std::uintptr_t>(*place);
    if (held != 0 && (held & 1) == 0) {
        return share<T>(self, *place);
    }
    aggregate_of<T>* list = nullptr;
    typename aggregate_of<T>::ptr out;
    if (held != 0) {
        list = reinterpret_cast<aggregate_of<T>*>(held & ~std::uintptr_t(1));
        list->clear_in_place();
        out = share<T>(self, list);
    } else {
        out = new_list<T>(self, n);
        list = out.get();
        *place = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(list) | 1);
    }
    fill(*out);
    *place = list;
    return out;
}

// An empty list that the file keeps (for an unset list that the schema requires).
template <class T> typename aggregate_of<T>::ptr empty_instances(const IfcBaseClass& self) {
    return kept<T>(self, &typeid(T), empty_list_code, 0, [](aggregate_of<T>&) {});
}

template <class T>
typename aggregate_of<T>::ptr typed_instances(const IfcBaseClass& self, std::size_t index,
                                              const IfcParse::detail::Value* v) {
    return kept<T>(self, &typeid(T), attribute_list_code(index), instances_count(self, index, v),
                   [&](aggregate_of<T>& out) {
                       instances_each(self, index, v, &out, [](void* ctx, IfcBaseClass* item) {
                           if constexpr (std::is_same_v<T, IfcBaseClass>) {
                               static_cast<aggregate_of<T>*>(ctx)->push(item);
                           } else {
                               T* t = item->template as<T>();
                               if (t == nullptr) {
                                   wrong_member(T::Class());
                               }
                               static_cast<aggregate_of<T>*>(ctx)->push(t);
                           }
                       });
                   });
}

template <class T>
typename aggregate_of<T>::ptr typed_inverse(const IfcBaseClass& self, const IfcParse::entity& relation,
                                            std::size_t attribute) {
    if (self.data().slot() == IfcEntityInstanceData::no_slot || self.data().impl() == nullptr) {
        return empty_instances<T>(self);
    }
    return kept<T>(self, &relation, inverse_list_code(attribute), inverse_count(self, relation, attribute),
                   [&](aggregate_of<T>& out) {
                       inverse_each(self, relation, attribute, &out, [](void* ctx, IfcBaseClass* item) {
                           static_cast<aggregate_of<T>*>(ctx)->push(static_cast<T*>(item));
                       });
                   });
}
} // namespace access

} // namespace IfcUtil
