# Workbooks for the export tests, made and read by python3-openpyxl (an independent writer and reader):
#   make PATH NAME...   sheets in that order; each holds a bold text, a number and a formula,
#                       a sheet named like EXPORT (any case) also five rows of an older export
#   dump PATH           every sheet but EXPORT, cell by cell: sheet order, values, formulas, boldness
#   with-chain PATH NAME...  as make, the first sheet with relationships of its own and the
#                       workbook with a calculation chain
#   parts PATH          the package's part names
#   huge-part PATH      a package whose workbook part inflates to 65 MiB
#   no-rels PATH        a package without the workbook's relationships
import sys
import zipfile

import openpyxl
from openpyxl.styles import Font

mode, path = sys.argv[1], sys.argv[2]
if mode in ("make", "with-chain"):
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
    if mode == "with-chain":
        with zipfile.ZipFile(path) as z:
            parts = {n: z.read(n) for n in z.namelist()}
        parts["xl/calcChain.xml"] = (b'<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                                     b'<c r="C3" i="1"/></calcChain>')
        rels = "xl/_rels/workbook.xml.rels"
        parts[rels] = parts[rels].replace(
            b"</Relationships>",
            b'<Relationship Id="rId99" Target="calcChain.xml" Type="http://schemas.openxmlformats.org/'
            b'officeDocument/2006/relationships/calcChain"/></Relationships>')
        parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
            b"</Types>",
            b'<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.'
            b'spreadsheetml.calcChain+xml"/></Types>')
        parts["xl/worksheets/_rels/sheet1.xml.rels"] = (
            b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            b'<Relationship Id="rId1" Target="http://example.invalid/" TargetMode="External" '
            b'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink"/></Relationships>')
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for n, data in parts.items():
                z.writestr(n, data)
elif mode == "parts":
    with zipfile.ZipFile(path) as z:
        for n in sorted(z.namelist()):
            print(n)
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
