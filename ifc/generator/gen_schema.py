#!/usr/bin/env python3
"""Generates the IFC reader's schema module from EXPRESS text.

usage: gen_schema.py <schema.exp> <output folder>

Writes <output>/ifcparse/<Schema>.h (classes, enumerations, accessors) and <output>/<Schema>.cpp
(schema tables, accessor bodies, instance factories).
"""

import os
import sys

import express

SIMPLE_CODE = {"BINARY": 0, "BOOLEAN": 1, "INTEGER": 2, "LOGICAL": 3, "NUMBER": 4, "REAL": 5, "STRING": 6}
AGG_CODE = {"ARRAY": 0, "BAG": 1, "LIST": 2, "SET": 3}


def c_str(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Generator:
    def __init__(self, schema):
        self.s = schema
        self.ns = schema.name.capitalize() if schema.name.upper() != schema.name else schema.name
        self.ns = schema.name[0].upper() + schema.name[1:].lower()  # IFC4 -> Ifc4
        names = list(schema.types) + list(schema.enumerations) + list(schema.selects) + list(schema.entities)
        self.order = sorted(names, key=lambda n: n.lower())
        self.index = {n.lower(): i for i, n in enumerate(self.order)}
        self.types = []
        self.type_keys = {}

    # ---- kinds -----------------------------------------------------------------------------
    def kind_of(self, name):
        if name in self.s.entities:
            return "entity"
        if name in self.s.selects:
            return "select"
        if name in self.s.enumerations:
            return "enum"
        if name in self.s.types:
            return "type"
        raise SystemExit("unknown type name %s" % name)

    def canonical(self, name):
        return self.order[self.index[name.lower()]]

    def type_index(self, t):
        key = t.key()
        if key in self.type_keys:
            return self.type_keys[key]
        if isinstance(t, express.Simple):
            rec = (0, SIMPLE_CODE[t.kind], 0, 0, 0)
        elif isinstance(t, express.Named):
            rec = (1, 0, 0, 0, self.index[t.name.lower()])
        else:
            elem = self.type_index(t.element)
            rec = (2, AGG_CODE[t.kind], t.lower, t.upper, elem)
        self.types.append(rec)
        self.type_keys[key] = len(self.types) - 1
        return len(self.types) - 1

    def resolve(self, t):
        """Describes what an accessor returns: (shape, detail)."""
        if isinstance(t, express.Simple):
            return ("simple", t.kind)
        if isinstance(t, express.Aggregate):
            return ("agg", self.resolve(t.element))
        name = self.canonical(t.name)
        k = self.kind_of(name)
        if k in ("entity", "select"):
            return ("instance", name)
        if k == "enum":
            return ("enum", name)
        return self.resolve(self.s.types[name].underlying)

    def cpp_type(self, shape):
        """(C++ type, conversion expression template) or None when no accessor is made."""
        ns = "::" + self.ns
        if shape[0] == "simple":
            k = shape[1]
            return {
                "STRING": ("std::string", "IfcUtil::access::as_string(*this, {i}, v)"),
                "BINARY": ("std::string", "IfcUtil::access::as_string(*this, {i}, v)"),
                "INTEGER": ("int", "IfcUtil::access::as_int(*this, {i}, v)"),
                "REAL": ("double", "IfcUtil::access::as_double(*this, {i}, v)"),
                "NUMBER": ("double", "IfcUtil::access::as_double(*this, {i}, v)"),
                "BOOLEAN": ("bool", "IfcUtil::access::as_bool(*this, {i}, v)"),
                "LOGICAL": ("boost::logic::tribool", "IfcUtil::access::as_logical(*this, {i}, v)"),
            }[k]
        if shape[0] == "enum":
            e = "%s::%s" % (ns, shape[1])
            return (e + "::Value",
                    "static_cast<%s::Value>(IfcUtil::access::as_enum(*this, {i}, v, %s::Class()))" % (e, e))
        if shape[0] == "instance":
            cls = "%s::%s" % (ns, shape[1])
            return (cls + "*", "IfcUtil::access::typed_instance<%s>(*this, {i}, v)" % cls)
        inner = shape[1]
        if inner[0] == "instance":
            cls = "%s::%s" % (ns, inner[1])
            return ("aggregate_of<%s>::ptr" % cls, "IfcUtil::access::typed_instances<%s>(*this, {i}, v)" % cls)
        if inner[0] == "simple":
            if inner[1] in ("STRING", "BINARY"):
                return ("std::vector<std::string>", "IfcUtil::access::as_strings(*this, {i}, v)")
            if inner[1] == "INTEGER":
                return ("std::vector<int>", "IfcUtil::access::as_ints(*this, {i}, v)")
            if inner[1] in ("REAL", "NUMBER"):
                return ("std::vector<double>", "IfcUtil::access::as_doubles(*this, {i}, v)")
            return None
        if inner[0] == "agg" and inner[1][0] == "simple":
            if inner[1][1] == "INTEGER":
                return ("std::vector<std::vector<int>>", "IfcUtil::access::as_ints2(*this, {i}, v)")
            if inner[1][1] in ("REAL", "NUMBER"):
                return ("std::vector<std::vector<double>>", "IfcUtil::access::as_doubles2(*this, {i}, v)")
        return None

    # ---- entity helpers --------------------------------------------------------------------
    def chain(self, name):
        out = []
        while name is not None:
            out.append(name)
            sup = self.s.entities[name].supertype
            name = self.canonical(sup) if sup else None
        return list(reversed(out))

    def all_attributes(self, name):
        out = []
        for n in self.chain(name):
            out.extend(self.s.entities[n].attributes)
        return out

    def attribute_position(self, entity, attr):
        for i, a in enumerate(self.all_attributes(entity)):
            if a.name == attr:
                return i
        raise SystemExit("%s has no attribute %s" % (entity, attr))

    def depth(self, name):
        return len(self.chain(name))

    # ---- output ----------------------------------------------------------------------------
    def attribution(self):
        lines = ["// Generated by ifc/generator/gen_schema.py from the %s EXPRESS schema of buildingSMART "
                 "International Limited." % self.s.name,
                 "// Do not edit: change the generator or its input and run "
                 "`cmake --build <build> --target regenerate`.",
                 "//",
                 "// The schema's own notice, reproduced in full as its attribution terms ask:",
                 "//"]
        for ln in self.s.header_comment.splitlines():
            lines.append(("// " + ln).rstrip())
        return "\n".join(lines) + "\n"

    def header(self):
        ns = self.ns
        out = [self.attribution(), "#pragma once\n",
               '#include "ifcparse/IfcBaseClass.h"\n',
               "#include <string>\n#include <vector>\n",
               "namespace %s {\n" % ns,
               "// The %s schema." % self.s.name,
               "const IfcParse::schema_definition& get_schema();\n",
               "// Every instance class, declared ahead."]
        for name in sorted(list(self.s.types) + list(self.s.entities), key=str.lower):
            out.append("class %s;" % name)
        out.append("")
        out.append("// Select types: any instance of their members.")
        for name in sorted(self.s.selects, key=str.lower):
            out.append("using %s = IfcUtil::IfcBaseClass;" % name)
        out.append("")
        for name in sorted(self.s.enumerations, key=str.lower):
            e = self.s.enumerations[name]
            prefix = name[:-4] if name.endswith("Enum") else name
            items = ", ".join("%s_%s" % (prefix, it) for it in e.items)
            out.append("struct %s {" % name)
            out.append("    enum Value { %s };" % items)
            out.append("    static const IfcParse::enumeration_type& Class();")
            out.append("    // The item's name as written in files; null for a number out of range.")
            out.append("    static const char* ToString(Value v);")
            out.append("    // Throws IfcParse::IfcException for a text that names no item.")
            out.append("    static Value FromString(const std::string& s);")
            out.append("};\n")
        for name in sorted(self.s.types, key=str.lower):
            conv = self.cpp_type(self.resolve(self.s.types[name].underlying))
            out.append("class %s : public IfcUtil::IfcBaseType {" % name)
            out.append("public:")
            out.append("    static const IfcParse::type_declaration& Class();")
            out.append("    explicit %s(const IfcEntityInstanceData& data) : IfcUtil::IfcBaseType(&Class(), data) {}" % name)
            if conv is not None:
                out.append("    // The wrapped value.")
                out.append("    operator %s() const;" % conv[0])
            out.append("    static IfcUtil::IfcBaseClass* Instantiate(void* where, const IfcEntityInstanceData& data);")
            out.append("};\n")
        for name in sorted(self.s.entities, key=lambda n: (self.depth(n), n.lower())):
            ent = self.s.entities[name]
            base = "::%s::%s" % (ns, self.canonical(ent.supertype)) if ent.supertype else "IfcUtil::IfcBaseEntity"
            out.append("class %s : public %s {" % (name, base))
            out.append("public:")
            out.append("    static const IfcParse::entity& Class();")
            out.append("    explicit %s(const IfcEntityInstanceData& data) : %s(&Class(), data) {}" % (name, base))
            for a in ent.attributes:
                conv = self.cpp_type(self.resolve(a.type))
                if conv is None:
                    continue
                t = conv[0]
                if a.optional and not t.endswith("*"):
                    t = "boost::optional<%s>" % t
                out.append("    %s %s() const;" % (t, a.name))
            for inv in ent.inverses:
                out.append("    aggregate_of<::%s::%s>::ptr %s() const;" % (ns, self.canonical(inv.entity), inv.name))
            out.append("    static IfcUtil::IfcBaseClass* Instantiate(void* where, const IfcEntityInstanceData& data);")
            out.append("")
            out.append("protected:")
            out.append("    %s(const IfcParse::declaration* decl, const IfcEntityInstanceData& data) : %s(decl, data) {}"
                       % (name, base))
            out.append("};\n")
        out.append("} // namespace %s\n" % ns)
        return "\n".join(out)

    def source(self):
        ns = self.ns
        s = self.s
        decl_rows, attr_rows, inv_rows, sel_items, enum_items, derived = [], [], [], [], [], []
        for name in self.order:
            k = self.kind_of(name)
            if k == "type":
                ti = self.type_index(s.types[name].underlying)
                decl_rows.append("{%s, DeclType, %d, 0, 0, 0, 0, 0, 0, 0}" % (c_str(name), ti))
            elif k == "select":
                first = len(sel_items)
                items = s.selects[name].items
                sel_items.extend(self.index[i.lower()] for i in items)
                decl_rows.append("{%s, DeclSelect, %d, %d, 0, 0, 0, 0, 0, 0}" % (c_str(name), first, len(items)))
            elif k == "enum":
                first = len(enum_items)
                items = s.enumerations[name].items
                enum_items.extend(items)
                decl_rows.append("{%s, DeclEnum, %d, %d, 0, 0, 0, 0, 0, 0}" % (c_str(name), first, len(items)))
            else:
                ent = s.entities[name]
                sup = self.index[ent.supertype.lower()] if ent.supertype else -1
                fa = len(attr_rows)
                for a in ent.attributes:
                    attr_rows.append("{%s, %d, %d}" % (c_str(a.name), self.type_index(a.type), 1 if a.optional else 0))
                fi = len(inv_rows)
                for inv in ent.inverses:
                    agg = {"BAG": 0, "SET": 1, None: 2}[inv.aggregate]
                    inv_rows.append("{%s, %d, %d, %d, %d, %s}" % (c_str(inv.name), agg, inv.lower, inv.upper,
                                                                 self.index[inv.entity.lower()], c_str(inv.attribute)))
                fd = len(derived)
                derived.extend(sorted(ent.derived))
                decl_rows.append("{%s, DeclEntity, %d, %d, %d, %d, %d, %d, %d, %d}" % (
                    c_str(name), sup, 1 if ent.abstract else 0, fa, len(ent.attributes), fi, len(ent.inverses),
                    fd, len(ent.derived)))
        factories = []
        for name in self.order:
            k = self.kind_of(name)
            factories.append("&::%s::%s::Instantiate" % (ns, name) if k in ("type", "entity") else "nullptr")

        out = [self.attribution(),
               '#include "ifcparse/%s.h"\n' % ns,
               '#include "SchemaTables.h"\n',
               "#include <new>\n",
               "namespace {\n",
               "using namespace IfcParse::detail;\n",
               "const TypeRec types[] = {"]
        out += ["    {%d, %d, %d, %d, %d}," % t for t in self.types]
        out.append("};\n")
        out.append("const DeclRec decls[] = {")
        out += ["    %s," % r for r in decl_rows]
        out.append("};\n")
        out.append("const AttrRec attrs[] = {")
        out += ["    %s," % r for r in attr_rows]
        out.append("};\n")
        out.append("const InverseRec inverses[] = {")
        out += ["    %s," % r for r in inv_rows]
        out.append("};\n")
        out.append("const std::int32_t select_items[] = {")
        out += ["    %d," % i for i in sel_items]
        out.append("};\n")
        out.append("const char* const enum_items[] = {")
        out += ["    %s," % c_str(i) for i in enum_items]
        out.append("};\n")
        out.append("const char* const derived_names[] = {")
        out += ["    %s," % c_str(i) for i in derived] or ["    nullptr,"]
        out.append("};\n")
        out.append("const Factory factories[] = {")
        out += ["    %s," % f for f in factories]
        out.append("};\n")
        out.append("const SchemaTables tables = {%s, decls, %d, types, %d, attrs, %d, inverses, %d, select_items, %d,"
                   % (c_str(s.name), len(decl_rows), len(self.types), len(attr_rows), len(inv_rows), len(sel_items)))
        out.append("                             enum_items, %d, derived_names, %d, factories, sizeof(IfcUtil::IfcBaseClass)};\n"
                   % (len(enum_items), len(derived)))
        out.append("const IfcParse::declaration& decl(std::size_t i) { return *%s::get_schema().declarations()[i]; }\n" % ns)
        out.append("} // namespace\n")
        out.append("const IfcParse::schema_definition& %s::get_schema() {" % ns)
        out.append("    static const IfcParse::schema_definition schema(tables);")
        out.append("    return schema;")
        out.append("}\n")

        out.append("namespace %s {\n" % ns)
        for name in sorted(s.enumerations, key=str.lower):
            q = name
            i = self.index[name.lower()]
            out.append("const IfcParse::enumeration_type& %s::Class() {\n    static const IfcParse::enumeration_type& c = *decl(%d).as_enumeration_type();\n    return c;\n}" % (q, i))
            out.append("const char* %s::ToString(Value v) {" % q)
            out.append("    const auto& items = Class().enumeration_items();")
            out.append("    return static_cast<std::size_t>(v) < items.size() ? items[static_cast<std::size_t>(v)].c_str() : nullptr;")
            out.append("}")
            out.append("%s::Value %s::FromString(const std::string& s) {" % (q, q))
            out.append("    int i = Class().lookup_enum_offset(s);")
            out.append("    if (i < 0) {")
            out.append('        throw IfcParse::IfcException("\'" + s + "\' is no item of %s");' % name)
            out.append("    }")
            out.append("    return static_cast<Value>(i);")
            out.append("}\n")
        for name in sorted(s.types, key=str.lower):
            q = name
            i = self.index[name.lower()]
            out.append("const IfcParse::type_declaration& %s::Class() {\n    static const IfcParse::type_declaration& c = *decl(%d).as_type_declaration();\n    return c;\n}" % (q, i))
            conv = self.cpp_type(self.resolve(s.types[name].underlying))
            if conv is not None:
                out.append("%s::operator %s() const {" % (q, conv[0]))
                out.append("    const IfcParse::detail::Value* v = IfcUtil::access::value(*this, 0, false);")
                out.append("    return %s;" % conv[1].format(i=0))
                out.append("}")
            out.append("IfcUtil::IfcBaseClass* %s::Instantiate(void* where, const IfcEntityInstanceData& data) {" % q)
            out.append("    static_assert(sizeof(%s) == sizeof(IfcUtil::IfcBaseClass));" % name)
            out.append("    return new (where) %s(data);" % name)
            out.append("}\n")
        for name in sorted(s.entities, key=str.lower):
            ent = s.entities[name]
            q = name
            i = self.index[name.lower()]
            out.append("const IfcParse::entity& %s::Class() {\n    static const IfcParse::entity& c = *decl(%d).as_entity();\n    return c;\n}" % (q, i))
            offset = len(self.all_attributes(name)) - len(ent.attributes)
            for j, a in enumerate(ent.attributes):
                conv = self.cpp_type(self.resolve(a.type))
                if conv is None:
                    continue
                pos = offset + j
                t = conv[0]
                pointer = t.endswith("*")
                ptr_list = t.endswith("::ptr")
                if a.optional and not pointer:
                    t = "boost::optional<%s>" % t
                out.append("%s %s::%s() const {" % (t, q, a.name))
                out.append("    const IfcParse::detail::Value* v = IfcUtil::access::value(*this, %d, %s);"
                           % (pos, "true" if a.optional else "false"))
                if pointer:
                    out.append("    if (v == nullptr) {")
                    out.append("        return nullptr;")
                    out.append("    }")
                elif a.optional:
                    out.append("    if (v == nullptr) {")
                    out.append("        return boost::none;")
                    out.append("    }")
                elif ptr_list:
                    out.append("    if (v == nullptr) {")
                    elem = t[len("aggregate_of<"):-len(">::ptr")]
                    out.append("        return IfcUtil::access::empty_instances<%s>(*this);" % elem)
                    out.append("    }")
                out.append("    return %s;" % conv[1].format(i=pos))
                out.append("}")
            for inv in ent.inverses:
                target = self.canonical(inv.entity)
                pos = self.attribute_position(target, inv.attribute)
                out.append("aggregate_of<::%s::%s>::ptr %s::%s() const {" % (ns, target, q, inv.name))
                out.append("    return IfcUtil::access::typed_inverse<::%s::%s>(*this, ::%s::%s::Class(), %d);"
                           % (ns, target, ns, target, pos))
                out.append("}")
            out.append("IfcUtil::IfcBaseClass* %s::Instantiate(void* where, const IfcEntityInstanceData& data) {" % q)
            out.append("    static_assert(sizeof(%s) == sizeof(IfcUtil::IfcBaseClass));" % name)
            out.append("    return new (where) %s(&Class(), data);" % name)
            out.append("}\n")
        out.append("} // namespace %s\n" % ns)
        return "\n".join(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8", errors="replace") as f:
        schema = express.parse(f.read())
    gen = Generator(schema)
    source = gen.source()  # fills the type table first
    header = gen.header()
    os.makedirs(os.path.join(argv[2], "ifcparse"), exist_ok=True)
    with open(os.path.join(argv[2], "ifcparse", gen.ns + ".h"), "w", encoding="utf-8", newline="\n") as f:
        f.write(header)
    with open(os.path.join(argv[2], gen.ns + ".cpp"), "w", encoding="utf-8", newline="\n") as f:
        f.write(source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
