#!/usr/bin/python3
"""Compares two workbooks cell by cell with openpyxl: sheet names, every
cell's value, type and number format, merged ranges, frozen panes and the
autofilter. The files' bytes may differ (zip time stamps, the creation time).

Usage: xlsx_same_cells.py A.xlsx B.xlsx
Exit status 0 and "same cells: ..." when they agree; 1 and the first
differences otherwise.
"""

import sys

import openpyxl


def describe(path):
    wb = openpyxl.load_workbook(path)
    out = {"sheets": wb.sheetnames}
    cells = 0
    for ws in wb.worksheets:
        out[ws.title + ":merged"] = sorted(str(r) for r in ws.merged_cells.ranges)
        out[ws.title + ":panes"] = ws.freeze_panes
        out[ws.title + ":filter"] = ws.auto_filter.ref
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                cells += 1
                out[ws.title + "!" + c.coordinate] = (c.data_type, repr(c.value), c.number_format)
    return out, cells


def main():
    a, n = describe(sys.argv[1])
    b, _ = describe(sys.argv[2])
    diffs = [k for k in sorted(set(a) | set(b)) if a.get(k) != b.get(k)]
    if diffs:
        for k in diffs[:20]:
            print("%s: %r != %r" % (k, a.get(k), b.get(k)))
        return 1
    print("same cells: %d cells in sheets %s" % (n, ", ".join(a["sheets"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
