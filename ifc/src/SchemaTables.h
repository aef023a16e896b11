// Layout of the generated schema tables (see generator/gen_schema.py).
#pragma once

#include "ifcparse/IfcBaseClass.h"

#include <cstddef>
#include <cstdint>

namespace IfcParse::detail {

// An attribute type: kind 0 simple (sub: simple_type::data_type), 1 named (ref: declaration index),
// 2 aggregate (sub: aggregation_type::aggregate_type, ref: element TypeRec index).
struct TypeRec {
    std::uint8_t kind;
    std::uint8_t sub;
    std::int16_t lower;
    std::int16_t upper;
    std::int32_t ref;
};

enum DeclKind : std::uint8_t { DeclType = 0, DeclSelect = 1, DeclEnum = 2, DeclEntity = 3 };

// A declaration. Type: a = TypeRec. Select: a, b = first and count of select_items. Enumeration:
// a, b = first and count of enum_items. Entity: a = supertype declaration or -1, b = abstract,
// c, d = first and count of attrs, e, f = first and count of inverses, g, h = first and count of
// derived_names (inherited attributes this entity derives).
struct DeclRec {
    const char* name;
    DeclKind kind;
    std::int32_t a, b, c, d, e, f, g, h;
};

struct AttrRec {
    const char* name;
    std::int32_t type;
    std::uint8_t optional;
};

// aggregate: 0 bag, 1 set, 2 single reference.
struct InverseRec {
    const char* name;
    std::uint8_t aggregate;
    std::int16_t lower;
    std::int16_t upper;
    std::int32_t entity;
    const char* attribute;
};

using Factory = IfcUtil::IfcBaseClass* (*)(void* where, const IfcEntityInstanceData& data);

struct SchemaTables {
    const char* name;
    const DeclRec* decls;
    std::size_t decl_count;
    const TypeRec* types;
    std::size_t type_count;
    const AttrRec* attrs;
    std::size_t attr_count;
    const InverseRec* inverses;
    std::size_t inverse_count;
    const std::int32_t* select_items;
    std::size_t select_item_count;
    const char* const* enum_items;
    std::size_t enum_item_count;
    const char* const* derived_names;
    std::size_t derived_name_count;
    const Factory* factories;  // per declaration; null for selects and enumerations
    std::size_t instance_size; // size of every generated instance class
};

} // namespace IfcParse::detail
