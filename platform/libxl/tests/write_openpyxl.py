"""Writes a workbook with openpyxl for the reader's tests: python3 write_openpyxl.py <out.xlsx>"""
import sys

import openpyxl

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Daten"
ws.append(["Name", "Wert"])
ws.append(["gr\u00f6\u00dfe", 3.25])
ws.append(["flag", True])
ws.append(["err", "#N/A"])
ws.append(["formula", "=1+2"])
ws.append(["  spaced  ", -7])

sparse = wb.create_sheet("Sparse")
sparse["C3"] = "first"
sparse["XFD1048576"] = "last"

hidden = wb.create_sheet("Hidden")
hidden["A1"] = "h"
hidden.sheet_state = "hidden"

wb.save(sys.argv[1])
