"""Rebuilds the fuzz seed corpus from the test fixtures.

    python3 make_corpus.py <fixture dir> <corpus dir>

Copies the small workbooks as they are, and writes each also as an "XLPARTS" seed: its workbook,
relationship, shared string and sheet parts as text, which the fuzz target packs into a zip.
"""
import os
import shutil
import sys
import zipfile

fixtures, corpus = sys.argv[1], sys.argv[2]
os.makedirs(corpus, exist_ok=True)
for name in ("tiny.xlsx", "mapping.xlsx", "openpyxl.xlsx"):
    src = os.path.join(fixtures, name)
    if not os.path.exists(src):
        continue
    shutil.copy(src, os.path.join(corpus, name.replace(".xlsx", "-raw.xlsx")))
    with zipfile.ZipFile(src) as z:
        out = [b"XLPARTS\n"]
        for part in z.namelist():
            if part.endswith(".rels") or part.endswith("workbook.xml") or "sharedStrings" in part \
                    or "worksheets/" in part:
                out.append(b"@@" + part.encode() + b"\n" + z.read(part) + b"\n")
        with open(os.path.join(corpus, name.replace(".xlsx", "-parts.txt")), "wb") as f:
            f.write(b"".join(out))

hand = b"""XLPARTS
@@xl/workbook.xml
<workbook xmlns:r="r"><sheets><sheet name="A" r:id="1"/><sheet name="B" r:id="2"/></sheets></workbook>
@@xl/_rels/workbook.xml.rels
<Relationships><Relationship Id="1" Type="x/worksheet" Target="s1.xml"/><Relationship Id="2" Type="x/worksheet" Target="/s2.xml"/><Relationship Id="3" Type="x/sharedStrings" Target="../xl/ss.xml"/></Relationships>
@@xl/ss.xml
<sst><si><t>a_x0041_</t></si><si><r><t>b</t></r><rPh><t>c</t></rPh></si></sst>
@@xl/s1.xml
<worksheet><sheetData><row><c t="s"><v>1</v></c><c t="b"><v>1</v></c><c t="e"><v>#N/A</v></c></row><row r="9"><c r="XFD9" t="inlineStr"><is><t>z</t></is></c><c r="B9"/></row></sheetData></worksheet>
@@s2.xml
<worksheet><sheetData><row r="2"><c r="C2" t="str"><f>A</f><v>q</v></c><c r="D2"><v>-1.5e3</v></c></row></sheetData></worksheet>
"""
with open(os.path.join(corpus, "hand-parts.txt"), "wb") as f:
    f.write(hand)
