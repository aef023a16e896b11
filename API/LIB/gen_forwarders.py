#!/usr/bin/env python3
"""Generates the forwarding functions of the host programming interface from forwarders.tbl.

Outputs (into --out, normally API/generated, where they are committed):
  include/QXAPIFunctions.hpp   declarations of every QXAPI_ function, per interface version
  include/QXAPISlots.hpp       slot numbers, selector entries, codes and every operation, per version
  forwarders27.cpp, forwarders29.cpp   the generated forwarding functions of each version
  probes27.cpp, probes29.cpp   for the tests: one call of each generated function, linked into a bundle
  recorders27.cpp, recorders29.cpp     for the tests: a recording host function of the exact type for
                               every slot that a generated function calls

Usage: gen_forwarders.py --table forwarders.tbl --out DIR [--check]
With --check the table is only validated. Files are rewritten only when their content changes.
"""

import argparse
import os
import re
import sys

VERSIONS = (27, 29)
SHAPES = ("client", "bare", "addon", "sel", "none")
EMPTY_KINDS = ("err", "zero", "void", "unfixed")
# Further answers of functions written by hand (their code gives them; the table records them).
HAND_EMPTY_KINDS = EMPTY_KINDS + ("empty-array", "zero-token", "skip")
OPTIONS = {"plain", "hand", "widen16", "own"}


class TableError(Exception):
    pass


class Param:
    def __init__(self, text, where):
        self.text = text.strip()
        decl, _, default = self.text.partition("=") if self._has_default() else (self.text, "", "")
        self.default = default.strip() or None
        decl = decl.strip()
        self.variadic = decl == "..."
        if self.variadic:
            self.name, self.type = None, "..."
            return
        fp = re.search(r"\(\s*\*\s*(\w+)\s*\)", decl)
        if fp:  # function pointer: void (*hook)()
            self.name = fp.group(1)
            self.type = (decl[: fp.start()] + "(*)" + decl[fp.end():]).strip()
        else:
            m = re.match(r"^(.*?[\s&*>])(\w+)$", decl)
            if not m or not m.group(1).strip():
                raise TableError(f"{where}: parameter '{self.text}' needs a type and a name")
            self.type, self.name = m.group(1).strip(), m.group(2)
        self.is_ref = self.type.endswith("&")

    def _has_default(self):
        depth = 0
        for ch in self.text:
            if ch in "(<[":
                depth += 1
            elif ch in ")>]":
                depth -= 1
            elif ch == "=" and depth == 0:
                return True
        return False

    def decl(self, with_default):
        if self.variadic:
            return "..."
        if "(*)" in self.type:
            text = self.type.replace("(*)", f"(*{self.name})", 1)
        else:
            text = f"{self.type} {self.name}"
        if with_default and self.default is not None:
            text += f" = {self.default}"
        return text


def split_top(text, sep):
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch in "(<[":
            depth += 1
        elif ch in ")>]":
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return parts


class Row:
    def __init__(self, where, fields):
        self.where = where
        if len(fields) != 7:
            raise TableError(f"{where}: expected 7 fields separated by '|', found {len(fields)}")
        shape, ident, decl, v27, v29, empty, options = (f.strip() for f in fields)
        if shape not in SHAPES:
            raise TableError(f"{where}: unknown shape '{shape}'")
        if not re.fullmatch(r"\w+(@\w+)?", ident):
            raise TableError(f"{where}: bad id '{ident}'")
        self.shape, self.id = shape, ident
        self.const = ident.split("@")[0]
        m = re.fullmatch(r"(.+?)\s*\b(QXAPI_\w+)\s*\((.*)\)", decl)
        if not m:
            raise TableError(f"{where}: cannot read the declaration '{decl}'")
        self.result, self.name = m.group(1).strip(), m.group(2)
        if self.name != "QXAPI_" + ident.split("@")[0]:
            raise TableError(f"{where}: id '{ident}' does not match the name {self.name}")
        params = m.group(3).strip()
        self.params = [] if params in ("", "void") else [Param(p, where) for p in split_top(params, ",")]
        self.options = {o.strip() for o in options.split(",") if o.strip()}
        unknown = self.options - OPTIONS
        if unknown:
            raise TableError(f"{where}: unknown options {sorted(unknown)}")
        self.plain = "plain" in self.options
        self.hand = "hand" in self.options
        self.widen16 = "widen16" in self.options
        if "own" in self.options:
            if "@" not in ident:
                raise TableError(f"{where}: 'own' is for a second row of an operation (an id with @)")
            self.const = ident.replace("@", "_")
        self.empty = empty
        self.raw = {27: v27, 29: v29}
        if any(p.variadic for p in self.params) and not self.hand:
            raise TableError(f"{where}: a variadic function is written by hand")
        if shape == "none" and not self.hand:
            raise TableError(f"{where}: a function that reads no slot is written by hand")
        if self.hand:
            if shape == "none" and empty == "-":
                pass  # reads no slot and reaches no slot through another function
            elif not (empty in HAND_EMPTY_KINDS or (empty.startswith("value:") and empty[6:].strip())):
                raise TableError(f"{where}: unknown empty-slot answer '{empty}'")
        if self.widen16 and (self.hand or shape not in ("client", "bare", "addon")):
            raise TableError(f"{where}: 'widen16' is for generated direct calls")
        if not self.hand:
            if empty.startswith("value:"):
                if not empty[6:].strip():
                    raise TableError(f"{where}: value: needs an expression")
            elif empty not in EMPTY_KINDS:
                raise TableError(f"{where}: unknown empty-slot answer '{empty}'")
            if empty == "void" and self.result != "void":
                raise TableError(f"{where}: empty answer 'void' needs a void result")
            if self.result == "void" and empty != "void":
                raise TableError(f"{where}: a void function answers nothing for an empty slot")
            if empty == "unfixed" and self.result != "GSErrCode":
                raise TableError(f"{where}: 'unfixed' needs a GSErrCode result")
            if empty == "err" and self.result != "GSErrCode":
                raise TableError(f"{where}: 'err' needs a GSErrCode result")
            if shape == "sel" and self.result != "GSErrCode":
                raise TableError(f"{where}: a selector function answers a GSErrCode")
        self.at = {}  # version -> ("slot", n) | ("sel", entry, code) | ("none",)


class Table:
    def __init__(self):
        self.size, self.word, self.stamp = {}, {}, {}
        self.entries = {}  # name -> {27: slot, 29: slot, "params": n}
        self.entry_order = []
        self.maps = []  # (first, last, target)
        self.rows = []

    def map29(self, slot):
        for first, last, target in self.maps:
            if first <= slot <= last:
                return target + (slot - first)
        return None


def parse_versions(rest, where):
    out = {}
    for item in rest:
        m = re.fullmatch(r"v(\d+)=(\S+)", item)
        if not m or int(m.group(1)) not in VERSIONS:
            raise TableError(f"{where}: expected v27=... v29=..., found '{item}'")
        out[int(m.group(1))] = int(m.group(2), 0)
    if set(out) != set(VERSIONS):
        raise TableError(f"{where}: both versions are needed")
    return out


def read_table(path):
    table = Table()
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for lineno, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        where = f"{os.path.basename(path)}:{lineno}"
        try:
            if "|" in text:
                table.rows.append(Row(where, text.split("|")))
                continue
            words = text.split()
            kind = words[0]
            if kind in ("size", "word", "stamp"):
                getattr(table, kind).update(parse_versions(words[1:], where))
            elif kind == "entry":
                if len(words) != 5:
                    raise TableError(f"{where}: entry NAME v27=N v29=N params=N")
                name = words[1]
                slots = parse_versions(words[2:4], where)
                m = re.fullmatch(r"params=(\d+)", words[4])
                if not m:
                    raise TableError(f"{where}: params=N expected")
                if name in table.entries:
                    raise TableError(f"{where}: entry {name} given twice")
                table.entries[name] = {**slots, "params": int(m.group(1))}
                table.entry_order.append(name)
            elif kind == "map":
                if len(words) != 3:
                    raise TableError(f"{where}: map FIRST[-LAST] TARGET")
                first, _, last = words[1].partition("-")
                table.maps.append((int(first), int(last or first), int(words[2])))
            else:
                raise TableError(f"{where}: unknown line kind '{kind}'")
        except (TableError, ValueError) as e:
            raise TableError(str(e) if isinstance(e, TableError) else f"{where}: {e}")
    resolve(table)
    return table


def resolve(table):
    for v in VERSIONS:
        if v not in table.size or v not in table.word or v not in table.stamp:
            raise TableError("size, word and stamp must be given for both versions")
    seen_ids = set()
    for row in table.rows:
        w = row.where
        if row.id in seen_ids:
            raise TableError(f"{w}: id {row.id} used twice")
        seen_ids.add(row.id)
        for v in VERSIONS:
            raw = row.raw[v]
            if raw == "-":
                continue
            if raw == "none":
                if row.shape != "none":
                    raise TableError(f"{w}: 'none' needs shape none")
                row.at[v] = ("none",)
                continue
            if row.shape == "none":
                raise TableError(f"{w}: shape none reads no slot; write 'none' or '-'")
            if row.shape == "sel":
                if raw == "=":
                    if v == 27:
                        raise TableError(f"{w}: '=' is for the version-29 column")
                    if 27 not in row.at:
                        raise TableError(f"{w}: '=' needs a version-27 entry")
                    row.at[v] = row.at[27]
                    continue
                m = re.fullmatch(r"(\w+):(\S+)", raw)
                if not m or m.group(1) not in table.entries:
                    raise TableError(f"{w}: expected ENTRY:CODE with a known entry, found '{raw}'")
                code = m.group(2)
                if code == "*":
                    if not row.hand:
                        raise TableError(f"{w}: ENTRY:* only for functions written by hand")
                elif not re.fullmatch(r"[\x21-\x7e]{4}", code):
                    raise TableError(f"{w}: a selector code has four printable characters: '{code}'")
                row.at[v] = ("sel", m.group(1), code)
                continue
            if raw == "~":
                if v == 27:
                    raise TableError(f"{w}: '~' is for the version-29 column")
                if 27 not in row.at or row.at[27][0] != "slot":
                    raise TableError(f"{w}: '~' needs a version-27 slot")
                mapped = table.map29(row.at[27][1])
                if mapped is None:
                    raise TableError(f"{w}: version-27 slot {row.at[27][1]} has no version-29 counterpart")
                row.at[v] = ("slot", mapped)
                continue
            if not re.fullmatch(r"\d+", raw):
                raise TableError(f"{w}: expected a slot number, found '{raw}'")
            slot = int(raw)
            if v == 29 and 27 in row.at and row.at[27][0] == "slot":
                mapped = table.map29(row.at[27][1])
                if mapped != slot:
                    raise TableError(f"{w}: version-29 slot {slot} disagrees with the layout map "
                                     f"({row.at[27][1]} -> {mapped})")
            row.at[v] = ("slot", slot)
        for v, where in row.at.items():
            if where[0] == "slot" and not 0 <= where[1] < table.size[v]:
                raise TableError(f"{w}: slot {where[1]} outside the version-{v} table")
            if where[0] == "sel":
                entry = table.entries[where[1]]
                if len(row.params) > entry["params"]:
                    raise TableError(f"{w}: {len(row.params)} arguments for an entry of {entry['params']}")
        if not row.at:
            raise TableError(f"{w}: the function exists in no version")
    for v in VERSIONS:
        consts = {}
        for row in rows_of(table, v):
            value = slot_value(table, row, v)
            if value is None:
                continue
            if row.const in consts and consts[row.const][0] != value:
                raise TableError(f"{row.where}: {row.const} has another slot in version {v} "
                                 f"at {consts[row.const][1]}")
            consts[row.const] = (value, row.where)


def rows_of(table, v):
    return [r for r in table.rows if v in r.at]


def generated_rows(table, v):
    """The rows of version v whose forwarding functions the generator writes (not those written by hand)."""
    return [r for r in rows_of(table, v) if not r.hand]


def slot_read(table, row, v):
    """The slot of the host's table that the row reads in version v: its own, or its selector entry's."""
    where = row.at[v]
    return table.entries[where[1]][v] if where[0] == "sel" else where[1]


def slot_value(table, row, v):
    where = row.at[v]
    if where[0] == "slot":
        return ("slot", where[1])
    if where[0] == "sel" and where[2] != "*":
        return ("sel", table.entries[where[1]][v], code_value(where[2]), table.entries[where[1]]["params"])
    return None


def code_value(code):
    value = 0
    for ch in code:
        value = (value << 8) | ord(ch)
    return value


def check_shared_slots(table):
    """Generated direct calls that share a slot must give the host function one type."""
    for v in VERSIONS:
        seen = {}
        for row in generated_rows(table, v):
            if row.at[v][0] != "slot":
                continue
            slot, htype = row.at[v][1], host_type(row)
            if slot in seen and seen[slot][0] != htype:
                raise TableError(f"{row.where}: slot {slot} of version {v} is called with another type at "
                                 f"{seen[slot][1]}")
            seen.setdefault(slot, (htype, row.where))


HEADER = ("// Generated by API/LIB/gen_forwarders.py from API/LIB/forwarders.tbl.\n"
          "// Do not edit: change the generator or its input and run `cmake --build <build> --target regenerate`.\n")


def declaration(row):
    params = ", ".join(p.decl(True) for p in row.params)
    linkage = 'extern "C" ' if row.plain else ""
    return f"{linkage}{row.result} {row.name}({params});"


def gen_functions_header(table):
    out = [HEADER, "#pragma once\n", "// Included by QXAPI.hpp.\n"]
    for i, v in enumerate(VERSIONS):
        out.append(f"\n#{'if' if i == 0 else 'elif'} defined(QXAPI_VERSION) && QXAPI_VERSION == {v}\n\n")
        for row in rows_of(table, v):
            out.append(declaration(row) + "\n")
    out.append("\n#endif\n")
    return "".join(out)


def host_param_types(row):
    types = [p.type for p in row.params]
    if row.widen16:
        types = ["std::int32_t" if t == "std::int16_t" else t for t in types]
    return types


def host_type(row):
    args = host_param_types(row)
    if row.shape == "client":
        args = ["void*"] + args
    elif row.shape == "addon":
        args = ["Linkbase::AddOn*"] + args
    return f"{row.result} (*)({', '.join(args)})"


def gen_forwarders(table, v):
    out = [HEADER, '#include "QXAPIBridge.hpp"\n\n',
           f"#if QXAPI_VERSION != {v}\n#error \"forwarders{v}.cpp belongs to the version-{v} build\"\n#endif\n\n",
           "namespace {\nusing namespace QXAPIBridge;\n}\n"]
    for row in generated_rows(table, v):
        where = row.at[v]
        params = ", ".join(p.decl(False) for p in row.params)
        linkage = 'extern "C" ' if row.plain else ""
        out.append(f"\n{linkage}{row.result} {row.name}({params}) {{\n")
        out.append(f"    const FuncPtr slot = gImpList[{slot_read(table, row, v)}];\n")
        out.append("    if (slot == nullptr) {\n")
        if row.empty == "void":
            out.append("        return;\n")
        elif row.empty in ("err", "unfixed"):
            if row.empty == "unfixed":
                out.append("        // No answer is fixed for an empty slot; the output is left untouched.\n")
            out.append("        return APIErrMissingFunction;\n")
        elif row.empty == "zero":
            out.append("        return {};\n")
        else:
            out.append(f"        return static_cast<{row.result}>({row.empty[6:].strip()});\n")
        out.append("    }\n")
        ret = "" if row.result == "void" else "return "
        if where[0] == "sel":
            entry = table.entries[where[1]]
            args = [f"SelectorArg({'&' if p.is_ref else ''}{p.name})" for p in row.params]
            args += ["0"] * (entry["params"] - len(row.params))
            code = where[2]
            out.append(f"    {ret}reinterpret_cast<SelectorEntry{entry['params']}>(slot)(gOwnClientPtr, "
                       f"0x{code_value(code):08X}u /* {code} */, {', '.join(args)});\n")
        else:
            args = [p.name for p in row.params]
            if row.shape == "client":
                args = ["gOwnClientPtr"] + args
            elif row.shape == "addon":
                args = ["gCurrentAddOn"] + args
            out.append(f"    {ret}reinterpret_cast<{host_type(row)}>(slot)({', '.join(args)});\n")
        out.append("}\n")
    return "".join(out)


EMPTY_NAMES = {"err": "MissingFunction", "zero": "Zero", "void": "Nothing", "unfixed": "Unfixed",
               "empty-array": "EmptyArray", "zero-token": "ZeroToken", "skip": "CallSkipped"}


def empty_name(row):
    return "Value" if row.empty.startswith("value:") else EMPTY_NAMES[row.empty]


def gen_slots_header(table):
    out = [HEADER, "// Slot numbers of the host's table of operations, selector entries and codes, by interface\n",
           "// version and operation (the name without QXAPI_), and every forwarding function that reads the\n",
           "// table. The host fills its table from these.\n",
           "#pragma once\n\n#include <cstdint>\n#include <span>\n#include <string_view>\n\nnamespace QXAPISlots {\n\n",
           "enum class Shape { Client, Bare, AddOn, Selector };\n\n",
           "// What a forwarding function answers when its slot is empty.\n",
           "enum class Empty { MissingFunction, Zero, Value, Nothing, Unfixed, EmptyArray, ZeroToken, CallSkipped };\n\n",
           "// A selector operation: the slot of its entry, its code and the entry's parameter count.\n",
           "struct Selector {\n    int entrySlot;\n    std::uint32_t code;\n    int params;\n};\n\n",
           "// One forwarding function that reads the table: its slot (of its entry for a selector call) and\n",
           "// its code (0 for direct calls, and for the one selector function that picks among several codes).\n",
           "struct Operation {\n    const char* id;\n    const char* function;\n    Shape shape;\n"
           "    int slot;\n    std::uint32_t code;\n    Empty empty;\n    bool plain;\n    bool hand;\n};\n"]
    shape_names = {"client": "Client", "bare": "Bare", "addon": "AddOn", "sel": "Selector"}
    for v in VERSIONS:
        out.append(f"\nnamespace v{v} {{\n\n")
        out.append(f"inline constexpr int kTableSize = {table.size[v]};\n")
        out.append(f"inline constexpr std::uint32_t kVersionWord = 0x{table.word[v]:08X}u;\n")
        out.append(f"inline constexpr std::int32_t kVersionStamp = {table.stamp[v]};\n\n")
        out.append("namespace Entry {\n")
        for name in table.entry_order:
            out.append(f"inline constexpr int {name} = {table.entries[name][v]};\n")
        out.append("} // namespace Entry\n\nnamespace EntryParams {\n")
        for name in table.entry_order:
            out.append(f"inline constexpr int {name} = {table.entries[name]['params']};\n")
        out.append("} // namespace EntryParams\n\n")
        done = set()
        ops = []
        for row in rows_of(table, v):
            where = row.at[v]
            if where[0] == "none":
                continue
            value = slot_value(table, row, v)
            if value is not None and row.const not in done:
                done.add(row.const)
                if value[0] == "slot":
                    out.append(f"inline constexpr int {row.const} = {value[1]};\n")
                else:
                    out.append(f"inline constexpr Selector {row.const}{{{value[1]}, 0x{value[2]:08X}u, "
                               f"{value[3]}}}; // \"{where[2]}\"\n")
            code = code_value(where[2]) if where[0] == "sel" and where[2] != "*" else 0
            ops.append(f'    {{"{row.id}", "{row.name}", Shape::{shape_names[row.shape]}, '
                       f'{slot_read(table, row, v)}, 0x{code:08X}u, '
                       f'Empty::{empty_name(row)}, {str(row.plain).lower()}, {str(row.hand).lower()}}},\n')
        out.append("\ninline constexpr Operation kOperations[] = {\n")
        out.extend(ops)
        out.append("};\n")
        out.append(f"\n}} // namespace v{v}\n")
    out.append("\n// Every operation of an interface version (none for another version).\n"
               "inline std::span<const Operation> Operations(int version) {\n")
    for v in VERSIONS:
        out.append(f"    if (version == {v}) {{\n        return v{v}::kOperations;\n    }}\n")
    out.append("    return {};\n}\n\n"
               "// The operation of a row of the table, by its id; null when the version has no such row.\n"
               "inline const Operation* FindOperation(int version, std::string_view id) {\n"
               "    for (const Operation& op : Operations(version)) {\n"
               "        if (id == op.id) {\n            return &op;\n        }\n    }\n"
               "    return nullptr;\n}\n")
    out.append("\n} // namespace QXAPISlots\n")
    return "".join(out)


def gen_probes(table, v):
    out = [HEADER,
           "// One call of every generated forwarding function of the version, with the arguments that\n",
           "// QXProbeArg makes; linked into a test bundle, which hands the list to the tests.\n",
           '#include "QXAPIProbe.hpp"\n\n',
           f"#if QXAPI_VERSION != {v}\n#error \"probes{v}.cpp belongs to the version-{v} build\"\n#endif\n\n",
           "namespace {\n"]
    rows = generated_rows(table, v)
    for i, row in enumerate(rows):
        args = ", ".join(f"QXProbeArg<{p.type}>(call, {k})" for k, p in enumerate(row.params))
        body = f"{row.name}({args})"
        if row.result == "void":
            out.append(f"void Probe{i}(QXProbeCall& call) {{\n    {body};\n    call.NoAnswer();\n}}\n")
        else:
            out.append(f"void Probe{i}(QXProbeCall& call) {{\n    call.Answer({body});\n}}\n")
    out.append("} // namespace\n\nextern const QXProbe kQXProbes[] = {\n")
    for i, row in enumerate(rows):
        out.append(f'    {{"{row.id}", &Probe{i}}},\n')
    out.append(f"}};\nextern const int kQXProbeCount = {len(rows)};\n")
    return "".join(out)


def gen_recorders(table, v):
    out = [HEADER,
           "// A recording host function of the exact type for every slot that a generated forwarding function\n",
           "// of the version calls directly, and how each generated function's answer is made from a value.\n",
           '#include "HostTable.hpp"\n\n',
           f"namespace QXRecorders{v} {{\n\nusing namespace HostTable;\n\n",
           "void Install(Table& table) {\n"]
    recorder = {"client": "ClientRecorder", "bare": "BareRecorder", "addon": "AddOnRecorder"}
    done = set()
    rows = generated_rows(table, v)
    for row in rows:
        where = row.at[v]
        if where[0] != "slot" or where[1] in done:
            continue
        done.add(where[1])
        targs = ", ".join([str(where[1]), row.result] + host_param_types(row))
        out.append(f"    table.at({where[1]}) = AsSlot(&{recorder[row.shape]}<{targs}>);\n")
    out.append("}\n\nextern const RecordedRow kRows[] = {\n")
    for row in rows:
        out.append(f'    {{"{row.id}", &AnswerBytes<{row.result}>}},\n')
    out.append(f"}};\nextern const int kRowCount = {len(rows)};\n\n}} // namespace QXRecorders{v}\n")
    return "".join(out)


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def outputs(table):
    files = {os.path.join("include", "QXAPIFunctions.hpp"): gen_functions_header(table),
             os.path.join("include", "QXAPISlots.hpp"): gen_slots_header(table)}
    for v in VERSIONS:
        files[f"forwarders{v}.cpp"] = gen_forwarders(table, v)
        files[f"probes{v}.cpp"] = gen_probes(table, v)
        files[f"recorders{v}.cpp"] = gen_recorders(table, v)
    return files


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--table", required=True)
    ap.add_argument("--out")
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    try:
        table = read_table(args.table)
        check_shared_slots(table)
    except (OSError, TableError) as e:
        print(f"gen_forwarders: {e}", file=sys.stderr)
        return 1
    if args.check:
        return 0
    if not args.out:
        print("gen_forwarders: --out is needed", file=sys.stderr)
        return 1
    for name, text in outputs(table).items():
        write_if_changed(os.path.join(args.out, name), text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
