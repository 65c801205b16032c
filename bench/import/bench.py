"""Import throughput per format, with the outside converter's own time beside ours.

    python3 bench/import/bench.py build [runs] [formats, comma-separated]

Makes files of realistic size in a temporary folder (pandoc writes the word-processor, e-book and slide
formats from a long Markdown text; the PDF, workbooks and CSV are written directly), then times
`scrivlane-import FILE` (process start, sorting, the sandboxed converter, writing the note) against the
converter run bare on the same file, and with our Lua filters, each the median of several runs (ours with
a fresh HOME), the three kinds of run taking turns. Prints a Markdown table.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
GFM = ["--to=gfm-raw_html", "--wrap=none"]
FILTERS = ["unwrap_containers.lua", "pipe_tables.lua", "safe_links.lua"]


def long_markdown(sections):
    parts = []
    for n in range(sections):
        parts.append(f"# Chapter {n}\n\nCrème brûlée, 中文段落 and plain prose about quarter {n}. " * 3 + "\n")
        parts.append("\n".join(f"- point {k} of section {n} with *emphasis* and `code`" for k in range(8)) + "\n")
        parts.append("| Region | Sales | Share |\n|---|---:|---:|\n" +
                     "\n".join(f"| 区域{k} | {k * 137} | {k}% |" for k in range(12)) + "\n")
        parts.append(("A longer paragraph that runs on for a while, as reports do. " * 12) + "\n")
    return "\n".join(parts)


def pdf_with_pages(pages, lines_per_page=45):
    objects = ["<</Type/Catalog/Pages 2 0 R>>", None, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"]
    kids = []
    for p in range(pages):
        text = "".join(f"BT /F1 10 Tf 50 {780 - 16 * line} Td (Line {line} of page {p}: a sentence of ordinary prose.) Tj ET\n"
                       for line in range(lines_per_page))
        objects.append(f"<</Length {len(text)}>>stream\n{text}endstream")
        objects.append(f"<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Resources<</Font<</F1 3 0 R>>>>/Contents {len(objects)} 0 R>>")
        kids.append(f"{len(objects)} 0 R")
    objects[1] = f"<</Type/Pages/Kids[{' '.join(kids)}]/Count {pages}>>"
    out, offsets = b"%PDF-1.4\n", []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{i} 0 obj{body}endobj\n".encode()
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += "".join(f"{o:010d} 00000 n \n" for o in offsets).encode()
    out += f"trailer<</Size {len(objects) + 1}/Root 1 0 R>>\nstartxref\n{xref}\n%%EOF\n".encode()
    return out


def xlsx_with_cells(rows, columns):
    strings = [f"item {k} 名称" for k in range(1000)]
    sheet = ["<worksheet><sheetData>"]
    for r in range(1, rows + 1):
        cells = []
        for c in range(columns):
            ref = chr(ord("A") + c) + str(r)
            if c % 3 == 0:
                cells.append(f'<c r="{ref}" t="s"><v>{(r * columns + c) % len(strings)}</v></c>')
            else:
                cells.append(f'<c r="{ref}" s="1"><v>{r * 1.5 + c}</v></c>')
        sheet.append(f'<row r="{r}">{"".join(cells)}</row>')
    sheet.append("</sheetData></worksheet>")
    path = Path(tempfile.mkstemp(suffix=".xlsx")[1])
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/workbook.xml", '<workbook xmlns:r="r"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", '<Relationships><Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/sharedStrings.xml", "<sst>" + "".join(f"<si><t>{s}</t></si>" for s in strings) + "</sst>")
        z.writestr("xl/styles.xml", '<styleSheet><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="4"/></cellXfs></styleSheet>')
        z.writestr("xl/worksheets/sheet1.xml", "".join(sheet))
    return path.read_bytes()


def ods_with_cells(rows, columns):
    body = "".join("<table:table-row>" + "".join(
        f'<table:table-cell office:value-type="float" office:value="{r + c}"><text:p>{r + c}</text:p></table:table-cell>'
        for c in range(columns)) + "</table:table-row>" for r in range(rows))
    path = Path(tempfile.mkstemp(suffix=".ods")[1])
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("content.xml", '<office:document-content><office:body><office:spreadsheet><table:table table:name="Data">'
                   + body + "</table:table></office:spreadsheet></office:body></office:document-content>")
    return path.read_bytes()


def timed(command, env=None, stdin=None, before=None):
    if before:
        before()
    with open(stdin or os.devnull, "rb") as given:
        started = time.perf_counter()
        code = subprocess.run(command, env=env, stdin=given, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        wall = time.perf_counter() - started
    assert code == 0, f"{command[0]} exited with {code}"
    return wall


def main():
    build = Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    only = set(sys.argv[3].split(",")) if len(sys.argv) > 3 else None
    tool = build / "app/import/scrivlane-import"
    pdf_helper = build / "app/import/scrivlane-pdf-text"
    work = Path(tempfile.mkdtemp(prefix="scrivlane-import-bench-"))
    filters = work / "filters"
    filters.mkdir()
    for name in FILTERS:
        shutil.copy(ROOT / "app/import/filters" / name, filters / name)
    lua = [f"--lua-filter={filters / name}" for name in FILTERS]
    source = work / "long.md"
    source.write_text(long_markdown(250))

    files = {}
    for ext in ["docx", "odt", "epub", "html", "rtf", "pptx"]:
        files[ext] = work / f"report.{ext}"
        subprocess.run(["pandoc", "--standalone", "--metadata", "title=Report", str(source), "-o", str(files[ext])], check=True)
    files["pdf"] = work / "report.pdf"
    files["pdf"].write_bytes(pdf_with_pages(400))
    files["xlsx"] = work / "cells.xlsx"
    files["xlsx"].write_bytes(xlsx_with_cells(10_000, 10))
    files["ods"] = work / "cells.ods"
    files["ods"].write_bytes(ods_with_cells(10_000, 10))
    files["csv"] = work / "table.csv"
    files["csv"].write_text("Name,Amount,Note\n" + "".join(f"item {k},{k * 3},note 注 {k}\n" for k in range(20_000)))
    files["doc"] = ROOT / "app/import/tests/fixtures/sample.doc"
    files["xls"] = ROOT / "app/import/tests/fixtures/sample.xls"

    bare = {
        "docx": ["pandoc", "--from=docx", *GFM], "odt": ["pandoc", "--from=odt", *GFM],
        "epub": ["pandoc", "--from=epub", *GFM], "html": ["pandoc", "--from=html", *GFM],
        "rtf": ["pandoc", "--from=rtf", *GFM],
        "doc": ["antiword", "-m", "UTF-8.txt", "-x", "db"], "xls": ["xls2csv", "-x", "-d", "utf-8"],
        "pdf": [str(pdf_helper)],
    }
    home = work / "home"
    env = {"HOME": str(home), "XDG_DATA_HOME": str(home / "data"), "XDG_CONFIG_HOME": str(home / "config"),
           "XDG_DOCUMENTS_DIR": str(home / "docs"), "XDG_STATE_HOME": str(home / "state"), "PATH": "/usr/bin:/bin"}

    def fresh_home():
        shutil.rmtree(home, ignore_errors=True)
        home.mkdir()

    print("| format | size | ours (s) | MB/s | converter bare (s) | converter with our filters (s) | our overhead |")
    print("|---|---|---|---|---|---|---|")
    for ext, path in files.items():
        if only and ext not in only:
            continue
        ours = [str(tool), str(path)]
        takes_stdin = ext in ("docx", "odt", "epub", "html", "rtf", "pdf")
        command = bare.get(ext, []) + ([] if takes_stdin else [str(path)])
        stdin = str(path) if takes_stdin else None
        with_filters = command + lua if bare.get(ext, [""])[0] == "pandoc" else None
        # Runs alternate, so that the load of a shared machine falls on each alike.
        times = {"ours": [], "bare": [], "filtered": []}
        for _ in range(runs):
            times["ours"].append(timed(ours, env=env, before=fresh_home))
            if ext in bare:
                times["bare"].append(timed(command, stdin=stdin))
            if with_filters:
                times["filtered"].append(timed(with_filters, stdin=stdin))
        notes = list((home / "docs/scrivlane").glob("*.md"))
        assert notes and notes[0].stat().st_size > 0, f"{ext}: no note"
        mine = statistics.median(times["ours"])
        size = path.stat().st_size
        row = f"| {ext} | {size / 1e6:.2f} MB | {mine:.2f} | {size / 1e6 / mine:.2f} |"
        if ext in bare:
            own = statistics.median(times["bare"])
            filtered = statistics.median(times["filtered"]) if with_filters else own
            row += f" {own:.2f} | {filtered:.2f} | {100 * (mine / filtered - 1):+.0f}% |"
        else:
            row += " | | |"
        print(row, flush=True)
    # What we add to a conversion, measured where the conversion itself costs next to nothing: the tool's
    # start, the sandbox, handing the bytes over and back, writing the note with a full sync.
    tiny = work / "tiny.html"
    tiny.write_text("<p>A B</p>\n")
    ours, filtered = [], []
    for _ in range(max(runs, 9)):
        ours.append(timed([str(tool), str(tiny)], env=env, before=fresh_home))
        filtered.append(timed(bare["html"] + lua, stdin=str(tiny)))
    fixed = statistics.median(ours) - statistics.median(filtered)
    print(f"\nFixed cost of ours around a conversion: {fixed:.3f} s "
          f"(scrivlane-import on a one-line page {statistics.median(ours):.3f} s, pandoc with our filters {statistics.median(filtered):.3f} s)")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
