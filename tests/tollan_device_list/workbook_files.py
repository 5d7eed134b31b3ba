# Workbooks for the export tests, made and read by python3-openpyxl (an independent writer and reader):
#   make PATH NAME...   sheets in that order; each holds a bold text, a number and a formula,
#                       a sheet named like EXPORT (any case) also five rows of an older export
#   dump PATH           every sheet but EXPORT, cell by cell: sheet order, values, formulas, boldness
#   huge-part PATH      a package whose workbook part inflates to 65 MiB
#   no-rels PATH        a package without the workbook's relationships
import sys
import zipfile

import openpyxl
from openpyxl.styles import Font

mode, path = sys.argv[1], sys.argv[2]
if mode == "make":
    book = openpyxl.Workbook()
    book.remove(book.active)
    for name in sys.argv[3:]:
        sheet = book.create_sheet(name)
        sheet["A1"] = name + " 中文"
        sheet["A1"].font = Font(bold=True)
        sheet["B2"] = 42
        sheet["C3"] = "=B2*2"
        if name.upper() == "EXPORT":
            for r in range(1, 6):
                sheet.cell(row=10 + r, column=1, value="old row %d" % r)
    book.save(path)
elif mode == "dump":
    book = openpyxl.load_workbook(path)
    print("\t".join(["sheets"] + book.sheetnames))
    for sheet in book.worksheets:
        if sheet.title.upper() == "EXPORT":
            continue
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    print("%s!%s\t%r\t%s" % (sheet.title, cell.coordinate, cell.value, cell.font.b))
elif mode in ("huge-part", "no-rels"):
    book = openpyxl.Workbook()
    book.active.title = "Notes"
    book.save(path)
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    if mode == "huge-part":
        parts["xl/workbook.xml"] = parts["xl/workbook.xml"] + b" " * (65 << 20)
    else:
        del parts["xl/_rels/workbook.xml.rels"]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in parts.items():
            z.writestr(n, data)
