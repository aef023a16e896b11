#!/usr/bin/env python3
"""Prints what a configuration update kept: the elements' own property values and the definitions'
expressions, option sets and defaults of two project files (before, after)."""
import json
import sys


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def values(project):
    out = {}
    for e in project.get("elements", []):
        for group, props in e.get("properties", {}).items():
            for name, value in props.items():
                out[(e["name"], group, name)] = value
    return out


def extras(project):
    out = {}
    for g in project.get("propertyGroups", []):
        for d in g.get("definitions", []):
            for key in ("expressions", "options", "default"):
                if key in d:
                    v = d[key]
                    if key == "options":
                        v = [o["label"] if isinstance(o, dict) else o for o in v]
                    out[(g["name"], d["name"], key)] = v
    return out


def main():
    before, after = load(sys.argv[1]), load(sys.argv[2])
    for title, get in (("Element values", values), ("Expressions, option sets, defaults", extras)):
        a, b = get(before), get(after)
        kept = [k for k in a if k in b and a[k] == b[k]]
        lost = [k for k in a if k not in b or a[k] != b[k]]
        print(f"{title}: {len(kept)} of {len(a)} kept")
        for k in lost:
            print(f"  not kept: {':'.join(k)} = {json.dumps(a[k])} -> {json.dumps(b.get(k))}")
    sample = [k for k in values(before) if k[2] in ("Length", "GrossArea", "GlazingRatio", "Remarks")]
    for k in sample:
        print(f"  {k[0]} {k[1]}:{k[2]} = {json.dumps(values(after).get(k))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
