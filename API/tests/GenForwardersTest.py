#!/usr/bin/env python3
"""The generator of the forwarding functions: a table with a fault is refused with the line and the
reason, and a good table gives every file."""

import contextlib
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = sys.argv.pop(1)
TABLE = sys.argv.pop(1)

HEAD = """size   v27=648 v29=644
word   v27=0x001B0001 v29=0x001D0001
stamp  v27=27000 v29=29000
entry ProjectCommand v27=83 v29=81 params=3
map 267-302 266
"""

GOOD = "client | Element_GetHeader | GSErrCode QXAPI_Element_GetHeader(API_Elem_Head* head, std::uint32_t mask = 0) | 267 | ~ | err |\n"


@contextlib.contextmanager
def generated(text, extra=()):
    """Runs the generator on the table text into a temporary folder; gives its result and the folder."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "t.tbl")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        yield subprocess.run([sys.executable, GENERATOR, "--table", path, "--out", folder, *extra],
                             capture_output=True, text=True, timeout=60), folder


def run(text, extra=()):
    with generated(text, extra) as (result, folder):
        include = os.path.join(folder, "include")
        files = sorted(n for n in os.listdir(folder) if n != "t.tbl")
        files += sorted(os.listdir(include)) if os.path.isdir(include) else []
        return result, files


class Faults(unittest.TestCase):
    CASES = [
        ("unknown shape", "direct | Element_GetHeader | GSErrCode QXAPI_Element_GetHeader() | 267 | ~ | err |", "unknown shape"),
        ("too few fields", "client | Element_GetHeader | GSErrCode QXAPI_Element_GetHeader() | 267 | ~", "expected 7 fields"),
        ("v29 slot off the map", "client | Element_GetHeader | GSErrCode QXAPI_Element_GetHeader() | 267 | 267 | err |", "disagrees with the layout map"),
        ("mapped slot without counterpart", "client | Element_Foo | GSErrCode QXAPI_Element_Foo() | 10 | ~ | err |", "no version-29 counterpart"),
        ("explicit slot without counterpart", "client | Element_Foo | GSErrCode QXAPI_Element_Foo() | 10 | 9 | err |", "disagrees with the layout map"),
        ("short code", "sel | View_Zoom | GSErrCode QXAPI_View_Zoom() | ProjectCommand:ZOO | = | err |", "four printable characters"),
        ("unknown entry", "sel | View_Zoom | GSErrCode QXAPI_View_Zoom() | Nowhere:ZOOM | = | err |", "known entry"),
        ("too many selector arguments", "sel | View_Zoom | GSErrCode QXAPI_View_Zoom(int a, int b, int c, int d) | ProjectCommand:ZOOM | = | err |", "arguments for an entry of 3"),
        ("id used twice", GOOD.strip() + "\n" + GOOD.strip(), "used twice"),
        ("one constant, two slots", GOOD.strip() + "\nclient | Element_GetHeader@b | GSErrCode QXAPI_Element_GetHeader(int a) | 268 | ~ | err |", "has another slot"),
        ("id and name differ", "client | Element_GetHead | GSErrCode QXAPI_Element_GetHeader() | 267 | ~ | err |", "does not match"),
        ("variadic not by hand", "client | Report | void QXAPI_Report(const char* f, ...) | 267 | ~ | void |", "written by hand"),
        ("slot outside the table", "client | Element_Foo | GSErrCode QXAPI_Element_Foo() | 700 | - | err |", "outside the version-27 table"),
        ("void answer for a result", "client | Element_Foo | GSErrCode QXAPI_Element_Foo() | 267 | ~ | void |", "needs a void result"),
        ("error code for a bool", "client | Element_Foo | bool QXAPI_Element_Foo() | 267 | ~ | err |", "needs a GSErrCode result"),
        ("unnamed parameter", "client | Element_Foo | GSErrCode QXAPI_Element_Foo(int) | 267 | ~ | err |", "needs a type and a name"),
        ("no version", "client | Element_Foo | GSErrCode QXAPI_Element_Foo() | - | - | err |", "exists in no version"),
        ("own for a first row", "client | Element_Foo | GSErrCode QXAPI_Element_Foo() | 267 | ~ | err | own", "'own' is for a second row"),
        ("widening a selector call", "sel | View_Zoom | GSErrCode QXAPI_View_Zoom(std::int16_t a) | ProjectCommand:ZOOM | = | err | widen16", "'widen16' is for generated direct calls"),
        ("one slot, two host types", GOOD.strip() + "\nclient | Element_Other | GSErrCode QXAPI_Element_Other(int a) | 267 | ~ | err |", "is called with another type"),
        ("unknown answer of a hand row", "client | Element_Foo | GSErrCode QXAPI_Element_Foo() | 267 | ~ | maybe | hand", "unknown empty-slot answer"),
    ]

    def test_each_fault_is_refused_with_its_line_and_reason(self):
        for name, row, reason in self.CASES:
            with self.subTest(name):
                result, files = run(HEAD + row + "\n")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertRegex(result.stderr, r"t\.tbl:\d+")
                self.assertEqual(files, [])

    def test_missing_table_and_missing_header_lines_are_refused(self):
        result = subprocess.run([sys.executable, GENERATOR, "--table", "/nonexistent/t.tbl", "--out", "/tmp"],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("gen_forwarders:", result.stderr)
        result, _ = run(GOOD)
        self.assertEqual(result.returncode, 1)
        self.assertIn("size, word and stamp", result.stderr)


class GoodTables(unittest.TestCase):
    def test_a_good_table_gives_every_file(self):
        result, files = run(HEAD + GOOD)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(files, ["forwarders27.cpp", "forwarders29.cpp", "include", "probes27.cpp", "probes29.cpp",
                                 "recorders27.cpp", "recorders29.cpp", "QXAPIFunctions.hpp", "QXAPISlots.hpp"])

    def test_an_overload_with_a_slot_of_its_own_gets_its_own_constant(self):
        text = HEAD + GOOD + "client | Element_GetHeader@b | GSErrCode QXAPI_Element_GetHeader(int a) | 268 | ~ | err | own\n"
        with generated(text) as (result, folder):
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(folder, "include", "QXAPISlots.hpp"), encoding="utf-8") as f:
                slots = f.read()
        self.assertIn("inline constexpr int Element_GetHeader = 267;", slots)
        self.assertIn("inline constexpr int Element_GetHeader_b = 268;", slots)

    def test_the_project_table_is_valid(self):
        result = subprocess.run([sys.executable, GENERATOR, "--table", TABLE, "--check"],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
