#!/usr/bin/env python3
"""The bridge library of a version defines exactly the functions that the table gives that version:
each row once (an overload once per row), the plain names unmangled, the others with their parameter
types in the linked name, and no QXAPI_ function that the table does not have.

usage: LibrarySymbolsTest.py <nm> <library> <forwarders.tbl> <version>
"""
import collections
import os
import re
import subprocess
import sys


def defined_functions(nm, library, demangle):
    args = [nm, "--defined-only", "--extern-only"] + (["-C"] if demangle else []) + [library]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in ("T", "t"):
            names.append(parts[2])
    return names


def main(nm, library, table_path, version):
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.dirname(table_path))
    import gen_forwarders

    table = gen_forwarders.read_table(table_path)
    rows = gen_forwarders.rows_of(table, int(version))
    want_plain = collections.Counter(r.name for r in rows if r.plain)
    want_mangled = collections.Counter(r.name for r in rows if not r.plain)

    raw = defined_functions(nm, library, False)
    shown = defined_functions(nm, library, True)
    have_plain = collections.Counter(n for n in raw if n.startswith("QXAPI_"))
    have_mangled = collections.Counter()
    for name in shown:
        m = re.match(r"(QXAPI_\w+)\(", name)
        if m:
            have_mangled[m.group(1)] += 1

    faults = []
    for name in sorted(set(want_plain) | set(have_plain)):
        if want_plain[name] != have_plain[name]:
            faults.append(f"{name}: {have_plain[name]} plain definitions, the table has {want_plain[name]}")
    for name in sorted(set(want_mangled) | set(have_mangled)):
        if want_mangled[name] != have_mangled[name]:
            faults.append(f"{name}: {have_mangled[name]} definitions with parameter types, "
                          f"the table has {want_mangled[name]}")
    for f in faults:
        print(f)
    total = sum(have_plain.values()) + sum(have_mangled.values())
    print(f"version {version}: {total} QXAPI_ functions defined, {len(rows)} rows in the table")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
