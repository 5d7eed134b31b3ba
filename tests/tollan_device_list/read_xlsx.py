# Prints a workbook's sheet "EXPORT" as the export tests compare it (see export_fixtures.h).
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
print("\t".join(["sheets"] + book.sheetnames))
# Sheet names are matched without regard to case, as the spreadsheet programs do.
sheet = next(s for s in book.worksheets if s.title.upper() == "EXPORT")
for row in sheet.iter_rows():
    cells = []
    for cell in row:
        if cell.value is None:
            cells.append("-")
        elif cell.data_type == "n":
            cells.append("n:%r" % cell.value)
        else:
            cells.append("%s:%s" % (cell.data_type, str(cell.value).encode("utf-8").hex()))
    print("\t".join(cells))
