// Schema declarations of the IFC reader: entities, defined types, selects, enumerations and the
// attribute types that connect them. The objects of a schema are built once from the generated
// tables and never change afterwards.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace IfcParse {

// Describes a schema as a graph of objects that refer to one another by plain pointers and are
// read through const accessors. Declarations carry a name and an index; parameter types say what
// an attribute, an aggregate element or a defined type holds, and a named_type leads from a
// parameter type back to a declaration. Callers find out what they hold with the as_ functions,
// which give null for another kind. A schema_definition hands out the declarations and, as a
// friend, can set links that the constructors leave empty.
class IfcException : public std::exception {
public:
    explicit IfcException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class declaration;
class type_declaration;
class select_type;
class enumeration_type;
class entity;
class schema_definition;
class schema_builder_access;
class simple_type;
class named_type;
class aggregation_type;

// Each concrete class overrides just its own as_ function, so one of the three gives a pointer and
// the other two give null. A caller tries them in turn instead of using dynamic_cast.
class parameter_type {
public:
    virtual ~parameter_type() = default;
    virtual const simple_type* as_simple_type() const { return nullptr; }
    virtual const named_type* as_named_type() const { return nullptr; }
    virtual const aggregation_type* as_aggregation_type() const { return nullptr; }
};

class simple_type : public parameter_type {
public:
    enum data_type {
        binary_type,
        boolean_type,
        integer_type,
        logical_type,
        number_type,
        real_type,
        string_type
    };
    explicit simple_type(data_type t) : type_(t) {}
    data_type declared_type() const { return type_; }
    const simple_type* as_simple_type() const override { return this; }

private:
    data_type type_;
};

// Lets a declaration stand where a parameter type is expected. To reach the type under a defined
// type, go through declared_type(), then as_type_declaration(), which is null for entities,
// selects and enumerations, then its declared_type().
class named_type : public parameter_type {
public:
    explicit named_type(const declaration* d) : decl_(d) {}
    const declaration* declared_type() const { return decl_; }
    const named_type* as_named_type() const override { return this; }

private:
    const declaration* decl_;
};

// Nests through its element: a list of one or more lists of exactly three reals has bounds 1 and
// -1, and its element is another aggregation_type with bounds 3 and 3 around a simple_type. The
// element is not owned and has to outlive this object.
class aggregation_type : public parameter_type {
public:
    enum aggregate_type { array_type, bag_type, list_type, set_type };
    aggregation_type(aggregate_type t, int lower, int upper, const parameter_type* element)
        : type_(t), lower_(lower), upper_(upper), element_(element) {}
    aggregate_type type_of_aggregation() const { return type_; }
    int bound1() const { return lower_; }
    // -1 for an unbounded aggregate.
    int bound2() const { return upper_; }
    const parameter_type* type_of_element() const { return element_; }
    const aggregation_type* as_aggregation_type() const override { return this; }

private:
    aggregate_type type_;
    int lower_;
    int upper_;
    const parameter_type* element_;
};

class declaration {
public:
    declaration(std::string name, std::size_t index);
    virtual ~declaration() = default;
    // Declarations are told apart by address, as in the d == decl test of wanted_types, so a copy
    // would count as a different declaration with the same name.
    declaration(const declaration&) = delete;
    declaration& operator=(const declaration&) = delete;

    const std::string& name() const { return name_; }
    const std::string& name_uc() const { return name_uc_; }
    // Subscript for tables with one entry per declaration, such as the factories and the flags in
    // wanted_types. It has to be below declarations().size(), and below no_decl (0xffff) because a
    // Slot keeps it in 16 bits.
    std::size_t index_in_schema() const { return index_; }
    const schema_definition* schema() const { return schema_; }

    // True when this declaration is the given one or, for entities, one of its subtypes.
    bool is(const declaration& other) const;
    // The same test by name, case-insensitive.
    bool is(const std::string& name) const;

    virtual const type_declaration* as_type_declaration() const { return nullptr; }
    virtual const select_type* as_select_type() const { return nullptr; }
    virtual const enumeration_type* as_enumeration_type() const { return nullptr; }
    virtual const entity* as_entity() const { return nullptr; }

private:
    friend class schema_definition;
    std::string name_;
    std::string name_uc_;
    std::size_t index_;
    // Stays null until schema_definition, the friend above, sets it. File queries compare it with
    // the file's own schema before they use index_, since an index means nothing in another
    // schema.
    const schema_definition* schema_ = nullptr;
};

// The underlying type can be a named_type for another type_declaration, so several steps may be
// needed before a simple_type or an aggregation_type is reached.
class type_declaration : public declaration {
public:
    type_declaration(std::string name, std::size_t index, const parameter_type* underlying)
        : declaration(std::move(name), index), type_(underlying) {}
    const parameter_type* declared_type() const { return type_; }
    const type_declaration* as_type_declaration() const override { return this; }

private:
    friend class schema_builder_access;
    const parameter_type* type_;
};

class select_type : public declaration {
public:
    select_type(std::string name, std::size_t index, std::vector<const declaration*> items)
        : declaration(std::move(name), index), items_(std::move(items)) {}
    const std::vector<const declaration*>& select_list() const { return items_; }
    const select_type* as_select_type() const override { return this; }

private:
    friend class schema_builder_access;
    std::vector<const declaration*> items_;
};

class enumeration_type : public declaration {
public:
    enumeration_type(std::string name, std::size_t index, std::vector<std::string> items)
        : declaration(std::move(name), index), items_(std::move(items)) {}
    const std::vector<std::string>& enumeration_items() const { return items_; }
    // Index of an item, compared case-insensitively; -1 when the enumeration has no such item.
    int lookup_enum_offset(const std::string& item) const;
    const enumeration_type* as_enumeration_type() const override { return this; }

private:
    std::vector<std::string> items_;
};

class attribute {
public:
    attribute(std::string name, const parameter_type* type, bool optional, const entity* owner)
        : name_(std::move(name)), type_(type), optional_(optional), owner_(owner) {}
    const std::string& name() const { return name_; }
    const parameter_type* type_of_attribute() const { return type_; }
    bool optional() const { return optional_; }
    const entity* entity_reference() const { return owner_; }

private:
    std::string name_;
    const parameter_type* type_;
    bool optional_;
    const entity* owner_;
};

// Describes a link and holds no values: the answer is the set of target_ instances whose followed_
// attribute refers to the instance at hand, which IfcFile::getInverse finds from an entity and an
// attribute position.
class inverse_attribute {
public:
    enum aggregate_type { bag_type, set_type, unspecified_type };
    inverse_attribute(std::string name, aggregate_type t, int lower, int upper, const entity* target,
                      const attribute* followed)
        : name_(std::move(name)), type_(t), lower_(lower), upper_(upper), target_(target),
          followed_(followed) {}
    const std::string& name() const { return name_; }
    aggregate_type type_of_aggregation() const { return type_; }
    int bound1() const { return lower_; }
    int bound2() const { return upper_; }
    // The entity whose attribute points back, and that attribute.
    const entity* entity_reference() const { return target_; }
    const attribute* attribute_reference() const { return followed_; }

private:
    std::string name_;
    aggregate_type type_;
    int lower_;
    int upper_;
    const entity* target_;
    const attribute* followed_;
};

// The lists start out empty and are open to schema_definition as a friend. An entity without a
// supertype has a null pointer there, which ends a walk upwards.
class entity : public declaration {
public:
    entity(std::string name, std::size_t index, bool abstract, const entity* supertype)
        : declaration(std::move(name), index), abstract_(abstract), supertype_(supertype) {}

    bool is_abstract() const { return abstract_; }
    const entity* supertype() const { return supertype_; }
    const std::vector<const entity*>& subtypes() const { return subtypes_; }
    // The attributes declared by this entity itself.
    const std::vector<const attribute*>& attributes() const { return own_; }
    // Every attribute in file order, the supertypes' first.
    const std::vector<const attribute*>& all_attributes() const { return all_; }
    // Per attribute of all_attributes(): true when this entity derives it (written as *).
    const std::vector<bool>& derived() const { return derived_; }
    const std::vector<const inverse_attribute*>& inverse_attributes() const { return own_inverse_; }
    const std::vector<const inverse_attribute*>& all_inverse_attributes() const { return all_inverse_; }
    std::size_t attribute_count() const { return all_.size(); }
    // Position of an attribute in all_attributes() by exact name; -1 when there is none.
    std::ptrdiff_t attribute_index(const std::string& name) const;
    std::ptrdiff_t attribute_index(const attribute* a) const;
    const entity* as_entity() const override { return this; }

private:
    friend class schema_definition;
    bool abstract_;
    const entity* supertype_;
    int depth_ = 0;
    std::vector<const entity*> subtypes_;
    std::vector<const attribute*> own_;
    // With the supertypes' attributes first, a position holds for subtypes too: if the supertype
    // has 4 attributes, the first own one is at 4 here and in each subtype. inverse_table relies
    // on this when it reads one position from relations of different subtypes.
    std::vector<const attribute*> all_;
    std::vector<bool> derived_;
    std::vector<const inverse_attribute*> own_inverse_;
    std::vector<const inverse_attribute*> all_inverse_;
};

namespace detail {
// SchemaIndex holds the unique_ptr stores of declarations, parameter types and attributes, so the
// classes above can use plain pointers among themselves.
struct SchemaTables;
struct SchemaIndex;
} // namespace detail

// Has to outlive each file read with it, since FileImpl keeps plain pointers to it and its index.
// A copy would share the raw index_ and hold declarations whose schema() names another object.
class schema_definition {
public:
    explicit schema_definition(const detail::SchemaTables& tables);
    ~schema_definition();
    schema_definition(const schema_definition&) = delete;
    schema_definition& operator=(const schema_definition&) = delete;

    const std::string& name() const { return name_; }
    const std::vector<const declaration*>& declarations() const { return declarations_; }
    const std::vector<const entity*>& entities() const { return entities_; }
    // Case-insensitive lookup; throws IfcException when the schema has no such declaration.
    const declaration* declaration_by_name(const std::string& name) const;
    // Case-insensitive lookup; null when the schema has no such declaration.
    const declaration* find_declaration(const char* name, std::size_t length) const;

    const detail::SchemaIndex& index() const { return *index_; }

private:
    std::string name_;
    std::vector<const declaration*> declarations_;
    std::vector<const entity*> entities_;
    detail::SchemaIndex* index_;
};

} // namespace IfcParse
