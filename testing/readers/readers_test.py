#!/usr/bin/python3
"""Real spreadsheet readers judge the report's files.

Usage: readers_test.py MARVOK_REPORT_FIXTURE

The fixture program writes the CSV and the workbook of a small, awkward site
(accents, ";", '"', a leading space, a line break, 00114, 1E5, names that
look like formulas). LibreOffice Calc (each conversion with a profile of its
own, so that parallel runs never hand their jobs to one another) and openpyxl
read them back:
- the workbook converted to CSV gives every cell as the program meant it:
  the CSV's cells, without the apostrophe the CSV puts before a formula;
- the CSV opened with formula evaluation on shows the neutralised cells as
  the text the CSV holds, while a control cell written as a real =1+1 shows 2
  (so the check cannot pass with evaluation off);
- openpyxl sees the cell types, merged day headers, frozen panes, the
  autofilter, the summary's figures and the document properties.
"""

import csv
import datetime
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import openpyxl

FIXTURE = None
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def parse_csv(text):
    return list(csv.reader(io.StringIO(text, newline=""), delimiter=";", quotechar='"'))


def meant(cell):
    """A CSV cell as the program meant it: without the formula apostrophe."""
    if cell.startswith("'") and cell[1:2] and cell[1] in FORMULA_STARTS:
        return cell[1:]
    return cell


def soffice(workdir, args):
    profile = tempfile.mkdtemp(prefix="lo-profile-", dir=workdir)
    r = subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore"] + args,
        cwd=workdir, capture_output=True, text=True, timeout=240)
    if r.returncode != 0:
        raise AssertionError("soffice failed: %s %s" % (r.stdout, r.stderr))
    return r


class Files:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="marvok-readers-")
        r = subprocess.run([FIXTURE, self.dir], capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise AssertionError("fixture failed: %s" % r.stderr)
        self.csv_path = os.path.join(self.dir, "report.csv")
        self.xlsx_path = os.path.join(self.dir, "report.xlsx")
        with open(self.csv_path, encoding="utf-8", newline="") as f:
            self.csv_text = f.read()
        self.rows = parse_csv(self.csv_text)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class LibreOfficeTest(unittest.TestCase):
    def setUp(self):
        self.files = Files()

    def tearDown(self):
        self.files.remove()

    def test_the_workbook_gives_each_cell_as_the_program_meant_it(self):
        out = os.path.join(self.files.dir, "lo")
        # Every sheet to a CSV of its own (token 12: -1), cells as shown.
        soffice(self.files.dir, ["--convert-to", "csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,true,false,false,-1",
                                 "--outdir", out, self.files.xlsx_path])
        with open(os.path.join(out, "report-Report.csv"), encoding="utf-8", newline="") as f:
            got = parse_csv(f.read())
        header = self.files.rows[0]
        # Row 1: the day groups' dates over their first column; row 2 on: the CSV.
        day_row = [""] * len(header)
        day_row[5] = "Sun 2025-03-02"
        day_row[9] = "Mon 2025-03-03"
        self.assertEqual(got[0], day_row)
        want = [[meant(c) for c in row] for row in self.files.rows]
        self.assertEqual(len(got) - 1, len(want))
        for i, (g, w) in enumerate(zip(got[1:], want)):
            self.assertEqual(g, w, "row %d" % (i + 2))
        # The cells the CSV reader misread, one by one.
        cells = {c for row in got for c in row}
        for value in ["00114", "1E5", "Fernández", "Ångström", "R&D; Lab", 'Gate "B"', " Lead", "Line\nBreak",
                      "Hall A, 2nd floor", '=HYPERLINK("http://x.example","y")', "=1+1", "+Vos", "-Smit",
                      "@Meijer", "\tx", "-7", "Present (Time Unknown)", "08:05", "23:59", "08:18"]:
            self.assertIn(value, cells)
        self.assertNotIn("114", cells)
        self.assertNotIn("100000", cells)
        with open(os.path.join(out, "report-Summary.csv"), encoding="utf-8", newline="") as f:
            summary = parse_csv(f.read())
        self.assertEqual(summary[0], ["Window", "2025-03-02 to 2025-03-03"])
        self.assertIn(["Met the goal", "2"], summary)
        self.assertIn(["Did not meet the goal", "2"], summary)

    def test_the_csv_with_formulas_evaluated_shows_neutralised_cells_as_text(self):
        path = os.path.join(self.files.dir, "evaluated.csv")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(self.files.csv_text + "Control;=1+1\n")
        out = os.path.join(self.files.dir, "lo")
        # Import: ";" and '"', UTF-8, quoted fields not forced to text, formulas evaluated (token 13).
        soffice(self.files.dir, ["--infilter=CSV:59,34,76,1,,1033,false,false,false,false,false,-1,true",
                                 "--convert-to", "csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,true,false,false",
                                 "--outdir", out, path])
        with open(os.path.join(out, "evaluated.csv"), encoding="utf-8", newline="") as f:
            got = parse_csv(f.read())
        self.assertEqual(got[-1][:2], ["Control", "2"], "formula evaluation was not on")
        neutralised = 0
        for r, row in enumerate(self.files.rows):
            for c, cell in enumerate(row):
                if cell != meant(cell):
                    neutralised += 1
                    self.assertEqual(got[r][c], cell, "row %d column %d" % (r + 1, c + 1))
        self.assertEqual(neutralised, 6)  # =HYPERLINK, =1+1, +Vos, -Smit, @Meijer, a tab


class OpenpyxlTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = Files()
        cls.wb = openpyxl.load_workbook(cls.files.xlsx_path)

    @classmethod
    def tearDownClass(cls):
        cls.files.remove()

    def test_sheets_headers_panes_and_filter(self):
        self.assertEqual(self.wb.sheetnames, ["Report", "Summary"])
        ws = self.wb["Report"]
        header = self.files.rows[0]
        self.assertEqual([c.value for c in ws[2]], header)
        self.assertEqual(sorted(str(r) for r in ws.merged_cells.ranges), ["F1:I1", "J1:M1"])
        self.assertEqual(ws["F1"].value, "Sun 2025-03-02")
        self.assertEqual(ws.freeze_panes, "F3")
        self.assertEqual(ws.auto_filter.ref, "A2:P6")
        # Widths from the longest text: the last names' column fits the 35 characters of the longest.
        self.assertGreaterEqual(ws.column_dimensions["B"].width, 35)
        self.assertLess(ws.column_dimensions["A"].width, 20)

    def test_cell_types(self):
        ws = self.wb["Report"]
        rows = {r[0].value: r for r in ws.iter_rows(min_row=3)}
        self.assertEqual(set(rows), {"00114", "1E5", "P3", "-7"})
        jf = rows["00114"]
        self.assertEqual(jf[5].value, datetime.time(8, 5))
        self.assertEqual(jf[5].number_format, "hh:mm")
        self.assertEqual(jf[8].value, datetime.time(17, 0))
        self.assertEqual(jf[13].value, 2)
        self.assertIsInstance(jf[13].value, (int, float))
        self.assertEqual(jf[14].value, "Yes")
        self.assertEqual(jf[15].value, datetime.time(8, 18))
        p3 = rows["P3"]
        self.assertEqual(p3[1].value, '=HYPERLINK("http://x.example","y")')
        self.assertEqual(p3[1].data_type, "s")
        self.assertEqual(p3[2].data_type, "s")
        self.assertEqual(p3[14].value, "No")
        self.assertNotEqual(p3[14].fill.fgColor.rgb, jf[14].fill.fgColor.rgb)  # "No" has a fill
        self.assertEqual(rows["-7"][0].data_type, "s")
        self.assertEqual(rows["-7"][3].value, "Line\nBreak")
        self.assertEqual(rows["-7"][5].value, datetime.time(0, 0))
        unknown = rows["1E5"]
        self.assertEqual(unknown[9].value, "Present (Time Unknown)")
        self.assertIsNone(unknown[5].value)
        self.assertIsNone(unknown[15].value)
        for row in ws.iter_rows(min_row=1):
            for cell in row:
                self.assertNotEqual(cell.data_type, "f", cell.coordinate)

    def test_summary_figures_match_the_rows(self):
        ws = self.wb["Summary"]
        values = {r[0].value: r[1].value for r in ws.iter_rows() if r[0].value}
        rows = self.files.rows[1:]
        self.assertEqual(values["Window"], "2025-03-02 to 2025-03-03")
        self.assertEqual(values["Doors"], "Main Entrance")
        self.assertEqual(values["Goal"], "present on 2 of 2 days")
        self.assertEqual(values["Employees"], len(rows))
        self.assertEqual(values["Met the goal"], sum(1 for r in rows if r[14] == "Yes"))
        self.assertEqual(values["Did not meet the goal"], sum(1 for r in rows if r[14] == "No"))
        self.assertEqual(values["Sun 2025-03-02"], sum(1 for r in rows if r[5]))
        self.assertEqual(values["Mon 2025-03-03"], sum(1 for r in rows if r[9]))
        self.assertEqual([r[1].value for r in ws.iter_rows() if r[0].value is None and r[1].value], ["Staff Gate"])

    def test_document_properties(self):
        self.assertEqual(self.wb.properties.title, "Marvok Door Activity Report: 2025-03-02 - 2025-03-03")
        self.assertEqual(self.wb.properties.created, datetime.datetime(2025, 3, 4, 6, 0, 0))
        with zipfile.ZipFile(self.files.xlsx_path) as z:
            app = z.read("docProps/app.xml").decode()
            core = z.read("docProps/core.xml").decode()
            custom = z.read("docProps/custom.xml").decode()
        self.assertIn("<Company>Acme Österreich; &quot;Süd&quot;</Company>", app.replace('"', "&quot;"))
        self.assertIn("Written by Marvok Connect v", core)
        self.assertIn("Marvok Connect ", custom)


if __name__ == "__main__":
    FIXTURE = sys.argv.pop(1)
    unittest.main()
