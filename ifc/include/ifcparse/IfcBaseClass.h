// Instances, their attribute data and attribute values.
#pragma once

#include "ifcparse/IfcSchema.h"

#include <boost/logic/tribool.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <iosfwd>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace IfcParse {
class IfcFile;
namespace detail {
struct FileImpl;
struct Value;
} // namespace detail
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

// A list of instances in a fixed order, shared through boost::shared_ptr.
template <class T> class aggregate_of {
public:
    using ptr = boost::shared_ptr<aggregate_of<T>>;
    using it = typename std::vector<T*>::const_iterator;
    using const_iterator = it;
    using value_type = T*;

    void push(T* item) { items_.push_back(item); }
    void reserve(std::size_t n) { items_.reserve(n); }
    it begin() const { return items_.begin(); }
    it end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    T* operator[](std::size_t i) const { return items_[i]; }
    const std::vector<T*>& items() const { return items_; }

    // The members that are of class U (or a subtype), in order.
    template <class U> typename aggregate_of<U>::ptr as() const {
        typename aggregate_of<U>::ptr out(new aggregate_of<U>());
        for (T* item : items_) {
            if (item != nullptr) {
                if (U* u = item->template as<U>()) {
                    out->push(u);
                }
            }
        }
        return out;
    }

private:
    std::vector<T*> items_;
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
    IfcEntityInstanceData& operator=(const IfcEntityInstanceData& other) = default;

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
        : file_(file), slot_(slot), count_(count), values_(values) {}
    IfcParse::detail::FileImpl* impl() const { return file_; }
    std::uint32_t slot() const { return slot_; }
    const IfcParse::detail::Value* values(std::uint32_t& count) const;
    const IfcParse::detail::Value* cached(std::uint32_t& count) const {
        count = count_;
        return values_;
    }
    void set_values(const IfcParse::detail::Value* values, std::uint32_t count) {
        values_ = values;
        count_ = count;
    }

private:
    IfcParse::detail::FileImpl* file_ = nullptr;
    std::uint32_t slot_ = no_slot;
    mutable std::uint32_t count_ = 0;
    mutable const IfcParse::detail::Value* values_ = nullptr;
};

namespace IfcUtil {

class IfcBaseClass {
public:
    const IfcParse::declaration& declaration() const { return *decl_; }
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
            return decl_->is(T::Class()) ? static_cast<T*>(this) : nullptr;
        }
    }
    template <class T> const T* as() const { return const_cast<IfcBaseClass*>(this)->as<T>(); }

    // "#id=" (for an instance of a file), the name and the attributes.
    void toString(std::ostream& out, bool upper = false) const;

protected:
    IfcBaseClass(const IfcParse::declaration* decl, IfcEntityInstanceData data) : decl_(decl), data_(data) {}

private:
    const IfcParse::declaration* decl_;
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
// A list the file keeps for the given source, so that a list stays valid while the file lives (also
// when a caller only holds the reference of a temporary pointer); null without a file.
boost::shared_ptr<void>* cached_list(const IfcBaseClass& self, const void* source, const void* kind,
                                     std::size_t number);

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
[[noreturn]] void wrong_member(const IfcParse::declaration& expected);

// The anchor whose ownership the lists of the file of self share; null without a file.
const boost::shared_ptr<void>* list_anchor(const IfcBaseClass& self);
// Memory for a list held by the file of self, which calls destroy(list) when it closes.
void* list_storage(const IfcBaseClass& self, std::size_t size, std::size_t align, void (*destroy)(void*));

template <class T> void destroy_list(void* list) {
    static_cast<aggregate_of<T>*>(list)->~aggregate_of<T>();
}

// A new empty list, kept by the file of self when there is one.
template <class T> typename aggregate_of<T>::ptr new_list(const IfcBaseClass& self) {
    const boost::shared_ptr<void>* anchor = list_anchor(self);
    if (anchor == nullptr) {
        return boost::make_shared<aggregate_of<T>>();
    }
    void* mem = list_storage(self, sizeof(aggregate_of<T>), alignof(aggregate_of<T>), &destroy_list<T>);
    return typename aggregate_of<T>::ptr(*anchor, new (mem) aggregate_of<T>());
}

// An empty list that the file keeps (for an unset list that the schema requires).
template <class T> typename aggregate_of<T>::ptr empty_instances(const IfcBaseClass& self) {
    boost::shared_ptr<void>* cache = cached_list(self, nullptr, &typeid(T), 2);
    if (cache != nullptr && *cache) {
        return boost::static_pointer_cast<aggregate_of<T>>(*cache);
    }
    auto out = new_list<T>(self);
    if (cache != nullptr) {
        *cache = out;
    }
    return out;
}

template <class T>
typename aggregate_of<T>::ptr typed_instances(const IfcBaseClass& self, std::size_t index,
                                              const IfcParse::detail::Value* v) {
    boost::shared_ptr<void>* cache = cached_list(self, v, &typeid(T), 0);
    if (cache != nullptr && *cache) {
        return boost::static_pointer_cast<aggregate_of<T>>(*cache);
    }
    auto out = new_list<T>(self);
    out->reserve(instances_count(self, index, v));
    instances_each(self, index, v, out.get(), [](void* ctx, IfcBaseClass* item) {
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
    if (cache != nullptr) {
        *cache = out;
    }
    return out;
}

template <class T>
typename aggregate_of<T>::ptr typed_inverse(const IfcBaseClass& self, const IfcParse::entity& relation,
                                            std::size_t attribute) {
    if (self.data().slot() == IfcEntityInstanceData::no_slot || self.data().impl() == nullptr) {
        return empty_instances<T>(self);
    }
    boost::shared_ptr<void>* cache =
        cached_list(self, nullptr, &relation, ((std::size_t(self.data().slot()) + 1) << 16) | attribute);
    if (cache != nullptr && *cache) {
        return boost::static_pointer_cast<aggregate_of<T>>(*cache);
    }
    auto out = new_list<T>(self);
    inverse_each(self, relation, attribute, out.get(), [](void* ctx, IfcBaseClass* item) {
        static_cast<aggregate_of<T>*>(ctx)->push(static_cast<T*>(item));
    });
    if (cache != nullptr) {
        *cache = out;
    }
    return out;
}
} // namespace access

} // namespace IfcUtil
