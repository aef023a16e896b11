"""Times openpyxl's read-only mode on the same task as xl_bench_read: open the workbook and read
every text cell of its first sheet. Prints "<best seconds> <text cells> <text bytes>".

    python3 openpyxl_read.py <file.xlsx> [runs]
"""
import sys
import time

import openpyxl


def once(path):
    wb = openpyxl.load_workbook(path, read_only=True)
    ws = wb.worksheets[0]
    cells = size = 0
    for row in ws.iter_rows(values_only=True):
        for value in row[:17]:
            if isinstance(value, str):
                cells += 1
                size += len(value.encode("utf-8"))
    wb.close()
    return cells, size


path = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
best = None
for _ in range(runs):
    t0 = time.perf_counter()
    result = once(path)
    elapsed = time.perf_counter() - t0
    best = elapsed if best is None else min(best, elapsed)
print("%.4f %d %d" % (best, result[0], result[1]))
