#!/usr/bin/env python3
"""Regenerates the schema module into a scratch folder and compares it with the committed one.

usage: check_generated.py <gen_schema.py> <schema.exp> <committed folder> <scratch folder>
Exits 77 (skipped) when the schema text is absent.
"""
import filecmp
import os
import subprocess
import sys


def main(gen, exp, committed, scratch):
    if not os.path.isfile(exp):
        print("skipped: %s is absent" % exp)
        return 77
    subprocess.check_call([sys.executable, gen, exp, scratch])
    bad = []
    for rel in ("Ifc4.cpp", os.path.join("ifcparse", "Ifc4.h")):
        if not filecmp.cmp(os.path.join(committed, rel), os.path.join(scratch, rel), shallow=False):
            bad.append(rel)
    if bad:
        print("generated files differ from the committed ones: " + ", ".join(bad))
        return 1
    print("generated files are current")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
