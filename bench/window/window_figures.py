"""What the user of the window sees, measured from outside and beside the web view's own floor.

    window_figures.py BUILD_DIR [--sizes 10,100,1000] [--keys 30] [--gap 150] [--idle 5] [--subjects app,floor,trip]
                      [--app BINARY] [--before BINARY] [--priority] [--page-extra SCRIPT] [--json FILE] [--real]
                      [--middle-from KB] [--floor-defaults] [--second-start]

The subjects run in turn on the same documents, each in a private Xvfb with its own HOME:
  app    the application (--app, else BUILD_DIR/shell/scrivlane) with the document open
  before an earlier build of it (--before), for figures before and after a change from the same run
  floor  a bare GTK 4 window with one web view whose page copies a textarea into a div on each input
  trip   the same, with a page -> native -> page round trip before each copy
For each it measures, black-box with screen_probe (XTest presses, pixels read from the X server):
  exec -> text   from exec until the top of the preview (the div) shows dark text; for the application also
                 until the top of its editor does
  frames         how often the preview's pixels change in the 3 s after that first text (0: it settled at once)
  key -> pixels  from a key press in the editor until the preview's pixels change; median and p90
  key -> pixels, first line / middle   the same with the caret at the very start of the document and in
                 its middle (the application, from --middle-from KB on)
  idle CPU       of the process tree over --idle seconds, caret blinking, and again after the caret-blink
                 time-out (GTK's gtk-cursor-blink-timeout, 10 s unless the desktop says otherwise)
  PSS            of the process tree (the shell, its web and network processes), the page settled
The only thing put into the application's page is the line that names the document to open. With --second-start
the application first starts on the document and quits by itself, and its next start is measured, in the same HOME
(what a start keeps for the next, such as typeset formulas, is there as for a user who reopens it).
The floor draws the way the application does on this machine: where no GPU render node opens, the window
with cairo and the web view without compositing (--floor-defaults keeps GTK's and WebKit's defaults).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(ROOT / "shell" / "e2e"))
from harness import Home, XServer, descendants  # noqa: E402

WINDOW = (1200, 800)
# Where text appears, as fractions of the window: the top left of the preview (the div in the floor's
# page), and the band of it that a keystroke in the first paragraph changes. Both stay right of the
# application's editor, which the sidebar pushes past the middle; the click lands in the editor's text.
TEXT_AREA = (0.64, 0.07, 0.25, 0.25)
# The application's editor text, between the sidebar and the preview.
EDITOR_TEXT_AREA = (0.30, 0.07, 0.25, 0.25)
KEY_AREA = (0.64, 0.07, 0.33, 0.30)
PREVIEW_AREA = (0.64, 0.07, 0.34, 0.85)
SETTLE_MS = 3000
EDITOR_POINT = (0.45, 0.5)
BLINK_TIMEOUT_S = 10
# Page Down moves the editor by about 13 lines of the sample document (its paragraphs wrap to three) in the
# window above; keys reach the page one at a time, so the caret takes a while to get there.
LINES_PER_PAGE = 13
MIDDLE_GAP_MS = 5


def document_of(kb, build=None):
    """The sample note of about `kb` KB, or with `build` real Markdown (bench/real_markdown.h) that long."""
    if build is not None:
        # Bytes as written: the documents keep their own line breaks.
        return subprocess.run([str(build / "bench" / "real_markdown_file"), str(kb * 1000)], check=True,
                              capture_output=True).stdout
    script = (f"import('{ROOT / 'frontend/e2e/sample_document.mjs'}')"
              f".then((m) => process.stdout.write(m.documentOf({kb * 1000})))")
    return subprocess.run(["node", "-e", script], check=True, capture_output=True, text=True).stdout


def gpu_render_node():
    """Whether a GPU render node opens, as the application's shell decides how to draw."""
    for node in Path("/dev/dri").glob("renderD*") if Path("/dev/dri").is_dir() else []:
        try:
            os.close(os.open(node, os.O_RDWR))
            return True
        except OSError:
            pass
    return False


def floor_drawing(defaults):
    """The environment that has the floor draw as the application does here, and its name."""
    if defaults:
        return {}, "GTK's and WebKit's defaults"
    if gpu_render_node():
        return {}, "GTK's GL renderer, the web view composited (a GPU render node opens)"
    renderer = os.environ.get("GSK_RENDERER", "cairo")
    return ({"GSK_RENDERER": renderer, "WEBKIT_DISABLE_COMPOSITING_MODE": "1"},
            f"GSK_RENDERER={renderer}, the web view without compositing (no GPU render node)")


def tree_of(pid):
    return [pid] + descendants(pid)


def pss_mib(pid):
    total = 0
    for p in tree_of(pid):
        try:
            for line in Path(f"/proc/{p}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def cpu_seconds(pid):
    total = 0.0
    for p in tree_of(pid):
        try:
            fields = Path(f"/proc/{p}/stat").read_text().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            pass
    return total


def cpu_share(pid, seconds):
    """Percent of one core the tree used over the next `seconds`."""
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return 100 * (cpu_seconds(pid) - before) / seconds


def rect_of(area):
    x, y, w, h = area
    return f"{int(x * WINDOW[0])},{int(y * WINDOW[1])},{int(w * WINDOW[0])},{int(h * WINDOW[1])}"


def probe(build, display, *args, timeout=120):
    result = subprocess.run([str(build / "bench" / "screen_probe"), *args], env={**os.environ, "DISPLAY": display},
                            capture_output=True, text=True, timeout=timeout)
    if result.returncode not in (0, 1):
        raise RuntimeError(f"screen_probe {' '.join(args)}: {result.stderr}")
    return result.stdout.split()


# The application's own quit once its start has settled: what a start keeps for the next is saved.
QUIT_AFTER_START = "setTimeout(() => window.__scrivlane.invoke('window_destroy', {}), 6000);\n"


def start(subject, build, x, home, text_file, page_extra=None, opts_app=None, floor_env=None, quit_after=False):
    env = {key: value for key, value in os.environ.items() if key not in ("WAYLAND_DISPLAY", "XDG_RUNTIME_DIR")}
    env.update(home.env)
    env.update({"DISPLAY": x.display, "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none"})
    if subject in ("app", "before"):
        script = home.root / "open-document.js"
        script.write_text(f"localStorage.setItem('scrivlane-last', {json.dumps(str(text_file))});\n"
                          + (QUIT_AFTER_START if quit_after else page_extra.read_text() if page_extra else ""))
        env.update({"SCRIVLANE_TEST_SCRIPT": str(script), "SCRIVLANE_TEST_REPORT": str(home.root / "report.jsonl"),
                    "SCRIVLANE_TELEMETRY_ORIGIN": "", "SCRIVLANE_UPDATE_ORIGIN": ""})
        command = [str(opts_app)]
    else:
        env.update(floor_env or {})
        command = [str(build / "bench" / "bare_view"), str(text_file)] + (["--round-trip"] if subject == "trip" else [])
    started = time.monotonic_ns()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return process, started


def key_times(build, display, rect, opts, row, prefix):
    """Times `opts.keys` presses until `rect` changes; their median and p90 go into `row`."""
    keys = probe(build, display, "keys", "--rect", rect_of(rect), "--count", str(opts.keys),
                 "--gap", str(opts.gap), "--limit", "5000", timeout=opts.keys * 6 + 30)
    times = sorted(float(k) for k in keys if k != "timeout")
    row[f"{prefix}missed"] = len(keys) - len(times)
    if times:
        row[f"{prefix}median"] = statistics.median(times)
        row[f"{prefix}p90"] = times[min(len(times) - 1, int(len(times) * 0.9))]


def settle(build, display, rect, quiet_ms=1500, limit_s=90):
    """Waits until `rect` has held still for `quiet_ms`."""
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        if probe(build, display, "frames", "--rect", rect_of(rect), "--limit", str(quiet_ms))[0] == "0":
            return


def caret_to_middle(build, display, text):
    """Puts the editor's caret at the end of a line in the middle of the document, by Page Down."""
    pages = text.count(b"\n" if isinstance(text, bytes) else "\n") // (2 * LINES_PER_PAGE)
    probe(build, display, "press", "ctrl+Home", *(["Page_Down"] * pages), "End", "--gap", str(MIDDLE_GAP_MS),
          timeout=pages * MIDDLE_GAP_MS / 1000 + 60)
    settle(build, display, PREVIEW_AREA)


def one_run(subject, build, kb, text, opts):
    """The figures of one subject on one document, or the reason there are none."""
    home = Home()
    text_file = Path(home.env["XDG_DOCUMENTS_DIR"]) / "figures.md"
    text_file.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(text, bytes):
        text_file.write_bytes(text)
    else:
        text_file.write_text(text)
    row = {"subject": subject, "kb": kb}
    try:
        with XServer() as x:
            extra = opts.page_extra if subject in ("app", "before") else None
            binary = opts.before if subject == "before" else opts.app or build / "shell" / "scrivlane"
            if opts.second_start and subject in ("app", "before"):
                first, _ = start(subject, build, x, home, text_file, None, binary, quit_after=True)
                first.wait(60)
            process, started = start(subject, build, x, home, text_file, extra, binary, opts.floor_env)
            editor = None
            if subject in ("app", "before"):
                editor = subprocess.Popen([str(build / "bench" / "screen_probe"), "ink", "--rect", rect_of(EDITOR_TEXT_AREA),
                                           "--limit", "60000"], env={**os.environ, "DISPLAY": x.display},
                                          stdout=subprocess.PIPE, text=True)
            try:
                seen = probe(build, x.display, "ink", "--rect", rect_of(TEXT_AREA), "--limit", "60000")
                if seen[0] == "timeout":
                    return {**row, "error": "no text within 60 s"}
                row["exec_ms"] = (int(seen[0]) - started) / 1e6
                if editor is not None:
                    editor_seen = editor.communicate(timeout=70)[0].split()
                    if editor_seen and editor_seen[0] != "timeout":
                        row["editor_ms"] = (int(editor_seen[0]) - started) / 1e6
                if opts.start_only:
                    if extra:
                        time.sleep(2)  # for the page's report of its start
                    return row
                # What the page does after its first text (the rest of a large preview) settles meanwhile.
                row["frames"] = int(probe(build, x.display, "frames", "--rect", rect_of(PREVIEW_AREA),
                                          "--limit", str(SETTLE_MS))[0])
                row["pss_mib"] = pss_mib(process.pid)
                ex, ey = EDITOR_POINT
                probe(build, x.display, "click", str(int(ex * WINDOW[0])), str(int(ey * WINDOW[1])))
                time.sleep(1)  # the web view takes clicks and keys in queues of their own
                probe(build, x.display, "press", "ctrl+Home", "Down", "Down", "End", "--gap", "200")
                time.sleep(1)
                key_times(build, x.display, KEY_AREA, opts, row, "key_")
                time.sleep(1)
                row["idle_blink"] = cpu_share(process.pid, opts.idle)
                since_key = 1 + opts.idle
                time.sleep(max(0, BLINK_TIMEOUT_S + 1 - since_key))
                row["idle_quiet"] = cpu_share(process.pid, opts.idle)
                if subject in ("app", "before") and kb >= opts.middle_from:
                    probe(build, x.display, "press", "ctrl+Home", "--gap", "200")
                    settle(build, x.display, PREVIEW_AREA)
                    key_times(build, x.display, KEY_AREA, opts, row, "top_")
                    # The preview follows the caret, so the keystroke's block is somewhere in its view.
                    caret_to_middle(build, x.display, text)
                    key_times(build, x.display, PREVIEW_AREA, opts, row, "middle_")
            finally:
                if editor is not None and editor.poll() is None:
                    editor.kill()
                    editor.wait(10)
                process.kill()
                process.wait(10)
                report = home.root / "report.jsonl"
                if opts.page_extra and report.exists():
                    for line in report.read_text().splitlines():
                        print(f"{subject} {kb} KB: {line}", file=sys.stderr)
    finally:
        home.remove()
    return row


def median_row(runs):
    """One row of the medians of each figure over the runs that have it."""
    row = dict(runs[0])
    for key in {k for r in runs for k, v in r.items() if isinstance(v, (int, float)) and k != "kb"}:
        values = [r[key] for r in runs if key in r]
        row[key] = statistics.median(values)
    if len(runs) > 1 and any("exec_ms" in r for r in runs):
        row["exec_all"] = [r.get("exec_ms") for r in runs]
    if len(runs) > 1 and any("editor_ms" in r for r in runs):
        row["editor_all"] = [r.get("editor_ms") for r in runs]
    return row


def fmt(value, digits=0):
    return "" if value is None else f"{value:.{digits}f}"


def key_cell(row, prefix):
    if row is None or f"{prefix}missed" not in row:
        return ""
    if f"{prefix}median" not in row:
        return "none within 5 s"
    missed = row[f"{prefix}missed"]
    return (f"{fmt(row[f'{prefix}median'])} (p90 {fmt(row[f'{prefix}p90'])})"
            + (f", {fmt(missed)} missed" if missed else ""))


def table(rows, subjects, sizes):
    by = {(r["subject"], r["kb"]): r for r in rows}
    names = {"before": "Scrivlane before", "app": "Scrivlane", "floor": "bare web view (floor)", "trip": "floor + round trip"}
    lines = ["| | " + " | ".join(names[s] for s in subjects) + " |", "|---" * (len(subjects) + 1) + "|"]

    def line(label, cell):
        cells = [cell(by.get((s, kb))) for s in subjects]
        if any(cells):
            lines.append(f"| {label} | " + " | ".join(cells) + " |")

    for kb in sizes:
        size = f"{kb // 1000} MB" if kb >= 1000 else f"{kb} KB"
        line(f"key → preview pixels, {size}, ms", lambda r: key_cell(r, "key_"))
        line(f"key → preview pixels, {size}, caret at the start of the first line, ms", lambda r: key_cell(r, "top_"))
        line(f"key → preview pixels, {size}, caret in the middle, ms", lambda r: key_cell(r, "middle_"))
    def seconds(key):
        return lambda r: ("" if r is None or f"{key}_ms" not in r else fmt(r[f"{key}_ms"] / 1000, 2)
                          + (" (" + " / ".join(fmt(v / 1000, 2) if v else "–" for v in r[f"{key}_all"]) + ")"
                             if f"{key}_all" in r else ""))

    for kb in sizes:
        size = f"{kb // 1000} MB" if kb >= 1000 else f"{kb} KB"
        line(f"exec → preview text, {size}, s", seconds("exec"))
    for kb in sizes:
        size = f"{kb // 1000} MB" if kb >= 1000 else f"{kb} KB"
        line(f"exec → editor text, {size}, s", seconds("editor"))
    for kb in sizes:
        size = f"{kb // 1000} MB" if kb >= 1000 else f"{kb} KB"
        line(f"preview frames after the first text, {size}", lambda r: "" if r is None or "frames" not in r else str(r["frames"]))
    for kb in sizes:
        size = f"{kb // 1000} MB" if kb >= 1000 else f"{kb} KB"
        line(f"idle CPU, caret blinking, {size}, % of a core", lambda r: fmt(r.get("idle_blink") if r else None, 1))
        line(f"idle CPU, after the blink time-out, {size}, %", lambda r: fmt(r.get("idle_quiet") if r else None, 1))
    for kb in sizes:
        size = f"{kb // 1000} MB" if kb >= 1000 else f"{kb} KB"
        line(f"process tree PSS, {size}, MiB", lambda r: fmt(r.get("pss_mib") if r else None))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", type=Path)
    parser.add_argument("--sizes", default="10,100,1000")
    parser.add_argument("--keys", type=int, default=30)
    parser.add_argument("--gap", type=int, default=150)
    parser.add_argument("--idle", type=float, default=5)
    parser.add_argument("--subjects", default="app,floor,trip")
    parser.add_argument("--app", type=Path, help="the application binary (default BUILD/shell/scrivlane)")
    parser.add_argument("--before", type=Path, help="an earlier application binary, for the subject \"before\"")
    parser.add_argument("--rounds", type=int, default=1,
                        help="run every subject this many times, in turn, and report medians")
    parser.add_argument("--start-only", action="store_true", help="measure only exec -> preview text")
    parser.add_argument("--second-start", action="store_true",
                        help="start the application once with the document and let it quit, then measure its next start "
                             "in the same HOME, as a user who reopens it does")
    parser.add_argument("--middle-from", type=int, default=1000,
                        help="from this size (KB) on, time keys with the caret in the middle of the document too")
    parser.add_argument("--floor-defaults", action="store_true",
                        help="the floor draws with GTK's and WebKit's defaults, not as the application does here")
    parser.add_argument("--real", action="store_true",
                        help="open real Markdown of each size (BUILD/bench/real_markdown_file) instead of the sample note")
    parser.add_argument("--json", type=Path, help="also write every row here")
    parser.add_argument("--page-extra", type=Path,
                        help="a script added to the page of the application and of the earlier build, whose "
                             "test_report lines are printed after the subject's name")
    parser.add_argument("--priority", action="store_true",
                        help="run the X servers, the windows and the probe at nice -10 (needs the privilege), so that "
                             "other work on a shared machine disturbs the figures less")
    opts = parser.parse_args()
    if opts.priority:
        os.nice(-10)
    build = opts.build.resolve()
    opts.floor_env, drawing = floor_drawing(opts.floor_defaults)
    print(f"load average at the start: {os.getloadavg()[0]:.1f}")
    sizes = [int(s) for s in opts.sizes.split(",")]
    subjects = opts.subjects.split(",")
    rows = []
    for kb in sizes:
        text = document_of(kb, build if opts.real else None)
        runs = {subject: [] for subject in subjects}
        # Subjects alternate within a round, so a change in the machine's load falls on all of them.
        for _ in range(opts.rounds):
            for subject in subjects:
                row = one_run(subject, build, kb, text, opts)
                print(json.dumps(row), file=sys.stderr, flush=True)
                runs[subject].append(row)
        rows += [median_row(runs[subject]) for subject in subjects]
    if opts.json:
        opts.json.write_text(json.dumps(rows, indent=1))
    print(f"load average at the end: {os.getloadavg()[0]:.1f}")
    print(f"the floor draws with {drawing}; the application chooses its own way (cairo and no compositing where "
          "no GPU render node opens)")
    print(table(rows, subjects, sizes))


if __name__ == "__main__":
    main()
