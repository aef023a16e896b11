#!/usr/bin/env python3
"""Writes a project of N elements with ten IFC+SG groups of ten definitions each, a configuration file
that replaces them, and the UI scripts of the benchmark.

Each group is available for one classification item; element i is classified with item i % 10, so it
sees the ten definitions of one group, and holds own values for four of them (a length, an area, a text
with a comma, an option). Definitions carry an expression, an option set with a default, or a default.

Usage: gen_project.py N OUT_DIR
"""
import json
import os
import sys

GROUPS = 10


def guid(kind, n):
    return f"{kind:08X}-0000-4000-8000-{n:012X}"


def definitions(g):
    return [
        {"name": "Length", "valueKind": "real", "measure": "length"},
        {"name": "Area", "valueKind": "real", "measure": "area"},
        {"name": "Ratio", "valueKind": "real", "default": 0.5},
        {"name": "Count", "valueKind": "integer", "default": 1},
        {"name": "Flag", "valueKind": "boolean", "default": False},
        {"name": "Text", "valueKind": "string"},
        {"name": "Grade", "collection": "choice", "options": ["A", "B", "C"], "default": "B"},
        {"name": "Volume", "valueKind": "real",
         "expressions": [f"{{SGPset_G{g}:Length}} * {{SGPset_G{g}:Area}}"]},
        {"name": "Note", "valueKind": "string", "default": "none"},
        {"name": "Code", "valueKind": "string"},
    ]


def main():
    n, out = int(sys.argv[1]), sys.argv[2]
    os.makedirs(out, exist_ok=True)
    items = [{"guid": guid(0x5E000004, i + 1), "id": f"C-{i}", "name": f"Item {i}"} for i in range(GROUPS)]
    groups = []
    for g in range(GROUPS):
        defs = definitions(g)
        for d in defs:
            d["availability"] = [items[g]["guid"]]
        groups.append({"name": f"SGPset_G{g}", "definitions": defs})
    elements = []
    for i in range(n):
        g = i % GROUPS
        elements.append({
            "guid": guid(0x20000000, i + 1), "type": "Wall", "ifcEntity": "IfcWall", "name": f"E-{i}",
            "classifications": [items[g]["guid"]],
            "properties": {f"SGPset_G{g}": {"Length": 1.0 + (i % 997) / 100.0, "Area": 10.0 + i % 1000,
                                            "Text": f"wall {i}, level {i % 7}", "Grade": "ABC"[i % 3]}}})
    project = {"format": "pelmora-project", "version": 1, "name": f"Generated {n}",
               "propertyGroups": groups,
               "classificationSystems": [{"name": "Bench", "version": "1", "items": items}],
               "elements": elements}
    with open(os.path.join(out, "project.json"), "w") as f:
        json.dump(project, f, separators=(",", ":"))

    xml = ['<?xml version="1.0" encoding="UTF-8"?>', '<configuration version="1">']
    for g in range(GROUPS):
        xml.append(f'  <propertyGroup name="SGPset_G{g}">')
        for d in definitions(g):
            kind = d.get("valueKind", "string")
            measure = f' measure="{d["measure"]}"' if "measure" in d else ""
            xml.append(f'    <property name="{d["name"]}" valueKind="{kind}"{measure}>'
                       f'<availableFor item="C-{g}"/></property>')
        xml.append("  </propertyGroup>")
    xml.append("</configuration>")
    with open(os.path.join(out, "config.xml"), "w") as f:
        f.write("\n".join(xml) + "\n")
    with open(os.path.join(out, "update.script"), "w") as f:
        f.write('menu 32500 1\nfile "${CONFIG}"\n')
    with open(os.path.join(out, "load.script"), "w") as f:
        f.write("quit\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
