"""End-to-end tests of the real window: start-up, policy, commands, events, accelerators and quitting.

    window_test.py <path to the scrivlane binary>

Exits 77 (skipped) only when no X server can be started.
"""

import os
import subprocess
import sys
import time
import unittest
import zipfile
from pathlib import Path

from harness import App, Home, LocalServer, XServer, descendants, run_window_tests, unreachable_origin

BINARY = None
DRAG_SOURCE = None
PROBE = Path(__file__).with_name("probe.js")
IMPORT_PROBE = Path(__file__).with_name("import_probe.js")


def menu_actions(app):
    return [entry["menu"] for entry in app.entries() if "menu" in entry]


def render_node_opens(node):
    try:
        os.close(os.open(node, os.O_RDWR))
        return True
    except OSError:
        return False


def command_of(pid):
    try:
        return Path(f"/proc/{pid}/cmdline").read_text().split("\0")[0]
    except OSError:
        return ""


def cpu_ticks_by_thread(pid):
    """User and system clock ticks each thread name of the process has used."""
    ticks = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            fields = (task / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:  # the thread has ended
            continue
        name = thread_name(task)
        ticks[name] = ticks.get(name, 0) + int(fields[11]) + int(fields[12])
    return ticks


def thread_name(task):
    try:
        return (task / "comm").read_text().strip()
    except OSError:
        return ""


class WindowTest(unittest.TestCase):
    # Each test gets its own X server too: the accessibility bus that a run registers on the display
    # would otherwise outlive that run's HOME.
    def setUp(self):
        self.x = XServer().__enter__()
        self.home = Home()
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.kill()
        self.home.remove()
        self.x.__exit__()

    def start(self, env_extra=None, probe=PROBE):
        app = App(BINARY, self.x, self.home, probe, env_extra)
        self.apps.append(app)
        app.wait_ready()
        return app

    def log_lines(self):
        return self.home.log_file.read_text().splitlines()

    def test_starts_serves_its_page_under_the_policy_and_answers_commands(self):
        opened = self.home.install_browser()
        app = self.start()
        probes = app.wait_for(lambda e: "probes" in e, "probes")["probes"]
        self.assertTrue(probes["href"].startswith("scrivlane://app/"), probes)
        self.assertFalse(probes["inline_script_ran"])
        self.assertEqual(probes["ai_capabilities"], {"value": False})
        self.assertEqual(probes["unknown"], {"error": "Command no_such_command not found"})
        self.assertEqual(probes["missing_arg"], {
            "error": "invalid args `raw` for command `open_external`: "
                     "command open_external missing required key raw"})
        self.assertEqual(probes["mailto"], {"error": "仅允许打开 http/https 链接"})
        app.wait_for(lambda e: e.get("violation") == "script-src-elem", "a policy violation for the inline script")
        app.wait_for(lambda e: "links" in e, "the links")
        app.click_middle()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and len(opened.read_text().splitlines() if opened.exists() else []) < 2:
            time.sleep(0.1)
        self.assertEqual(sorted(opened.read_text().splitlines()), ["http://example.org/new", "https://example.com/a%20b"])
        self.assertEqual(app.wait_for(lambda e: "after_click" in e, "the page after the click")["after_click"],
                         probes["href"])
        self.assertIn("value", app.wait_for(lambda e: "edited" in e, "the edit's reply")["edited"])
        blocks = app.wait_for(lambda e: "blocks_updated" in e, "the blocks-updated event")["blocks_updated"]
        # The payload arrives intact through quotes, backslashes, line separators and non-ASCII text.
        self.assertTrue(any(html and html.startswith("<h1") and "Hi" in html and "中文" in html and "\\" in html and "\u2028" in html
                            for html in blocks), blocks)

        start_lines = [line for line in self.log_lines() if line.endswith("scrivlane_app_lib] scrivlane 启动")]
        self.assertEqual(len(start_lines), 1, self.log_lines())

    def test_without_a_gpu_nothing_draws_through_software_gl(self):
        if any(render_node_opens(node) for node in Path("/dev/dri").glob("renderD*")):
            self.skipTest("a GPU render node opens here: the web view keeps its compositing")
        app = self.start()
        app.wait_for(lambda e: "probes" in e, "probes")
        web = next((pid for pid in descendants(app.process.pid)
                    if command_of(pid).endswith("WebKitWebProcess")), None)
        self.assertIsNotNone(web, "the web process")
        # A composited page is drawn by the engine's compositor threads ("…ThreadedCompositor").
        threads = [thread_name(task) for task in Path(f"/proc/{web}/task").iterdir()]
        self.assertEqual([name for name in threads if "Compositor" in name], [], threads)
        # The window itself is drawn with cairo: software GL would rasterise each frame, and compile its
        # shaders at start, on its own threads ("llvmpipe-N"), which GTK starts either way.
        gl_ticks = {name: ticks for name, ticks in cpu_ticks_by_thread(app.process.pid).items()
                    if name.startswith("llvmpipe")}
        self.assertEqual(sum(gl_ticks.values()), 0, gl_ticks)

    def test_menu_accelerators_reach_the_page_and_quit_is_only_an_action(self):
        app = self.start()
        app.keys("ctrl+z", "ctrl+shift+z", "ctrl+backslash", "ctrl+q")
        app.wait_for(lambda e: e.get("menu") == "quit", "the quit action")
        self.assertEqual(menu_actions(app)[:4], ["undo", "redo", "cycle-view", "quit"])
        # The page reacts to quit by closing the window; the native side sends nothing more.
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(menu_actions(app), ["undo", "redo", "cycle-view", "quit"])

    def test_close_button_goes_to_the_page_whose_destroy_ends_the_process(self):
        first = self.start()
        first.kill()
        self.assertEqual(sum("scrivlane 启动" in line for line in self.log_lines()), 1)

        second = self.start()
        # A new start begins a new log.
        self.assertEqual(sum("scrivlane 启动" in line for line in self.log_lines()), 1)
        second.click_close_button()
        second.wait_for(lambda e: e.get("close_requested"), "the close request")
        self.assertEqual(second.wait_exit(), 0)

    def test_the_capture_store_is_read_at_start_and_its_thread_never_holds_the_exit(self):
        store = Path(self.home.env["XDG_DATA_HOME"]) / "com.scrivlane.desktop" / "agent.json"
        store.parent.mkdir(parents=True, exist_ok=True)
        store.write_text('{"enabled":tru')
        first = self.start()
        warnings = [line for line in self.log_lines() if "scrivlane_app_lib::agent] agent.json 解析失败，回退默认: " in line]
        self.assertEqual(len(warnings), 1, self.log_lines())
        first.keys("ctrl+q")
        self.assertEqual(first.wait_exit(), 0)
        self.assertEqual(store.read_text(), '{"enabled":tru', "the file is left as it was")

        # Capture on: its thread sleeps between passes, and quitting ends the process all the same.
        store.write_text('{"enabled":true,"offsets":{}}')
        second = self.start()
        second.keys("ctrl+q")
        self.assertEqual(second.wait_exit(), 0)
        self.assertFalse(any("agent.json" in line for line in self.log_lines()), self.log_lines())

    def close_and_time_the_exit(self, app):
        """Closes the window as a user does; answers the seconds from the page's destroy to the exit."""
        app.click_close_button()
        app.wait_for(lambda e: e.get("close_requested"), "the close request")
        asked = time.monotonic()
        self.assertEqual(app.wait_exit(), 0)
        return time.monotonic() - asked

    def test_quitting_sends_the_closing_report_and_waits_for_a_slow_server_three_seconds_at_most(self):
        server = LocalServer(delay=lambda path, body: 60 if '"close"' in body else 0)
        self.addCleanup(server.stop)
        app = self.start({"SCRIVLANE_TELEMETRY_ORIGIN": server.origin})
        waited = self.close_and_time_the_exit(app)
        # The report holds the loop until its time-out, and no longer.
        self.assertGreater(waited, 2.5)
        self.assertLess(waited, 5.0)
        closes = [report for report in server.reports() if report["event"] == "close"]
        self.assertEqual(len(closes), 1, server.requests)
        anon_id = (Path(self.home.env["XDG_DATA_HOME"]) / "com.scrivlane.desktop" / "anon_id").read_text()
        self.assertEqual(list(closes[0]), ["anonId", "event", "ts", "version"])
        self.assertEqual(closes[0]["anonId"], anon_id)
        self.assertRegex(closes[0]["version"], r"^\d+\.\d+\.\d+$")
        close_request = [r for r in server.requests if '"close"' in r["body"]][0]
        self.assertEqual(close_request["headers"]["content-type"], "application/json")
        self.assertNotIn("user-agent", close_request["headers"])

    def test_quitting_with_the_report_endpoint_unreachable_ends_at_once(self):
        app = self.start({"SCRIVLANE_TELEMETRY_ORIGIN": unreachable_origin()})
        self.assertLess(self.close_and_time_the_exit(app), 3.0)

    def test_files_dropped_on_the_page_reach_the_native_side(self):
        app = self.start()
        files = [self.home.root / "dropped note.md", self.home.root / "图.png"]
        for file in files:
            file.write_bytes(b"x")
        source = subprocess.Popen([str(DRAG_SOURCE), *map(str, files)], env={**os.environ, "DISPLAY": self.x.display},
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            source_window = self.x.tool("search", "--sync", "--onlyvisible", "--pid", str(source.pid)).split()[0]
            self.x.tool("windowmove", "--sync", source_window, "1250", "300")
            app.drag_files_from(source_window, 600, 400)
            dropped = app.wait_for(lambda e: "dropped" in e, "the dropped files", timeout=10)["dropped"]
        finally:
            source.kill()
            source.wait()
        self.assertEqual(dropped, [str(file) for file in files])

    def drag(self, app, files):
        source = subprocess.Popen([str(DRAG_SOURCE), *map(str, files)], env={**os.environ, "DISPLAY": self.x.display},
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            source_window = self.x.tool("search", "--sync", "--onlyvisible", "--pid", str(source.pid)).split()[0]
            self.x.tool("windowmove", "--sync", source_window, "1250", "300")
            app.drag_files_from(source_window, 600, 400)
            app.wait_for(lambda e: "dropped" in e, "the dropped files", timeout=10)
        finally:
            source.kill()
            source.wait()

    def test_three_files_dropped_at_once_are_opened_and_imported_while_the_window_answers(self):
        app = self.start(probe=IMPORT_PROBE)
        note = self.home.root / "dropped note.md"
        note.write_text("# Dropped\n")
        # Large enough that pandoc works for seconds: the window must go on answering meanwhile.
        page = self.home.root / "Big page.html"
        page.write_text("<h1>Big page</h1>" + "".join(
            f"<h2>Part {n}</h2><p>{'Prose with 中文 and more words. ' * 40}</p><ul><li>one</li><li>two</li></ul>"
            f"<table><tr><th>A</th><th>B</th></tr><tr><td><p>x</p><p>y</p></td><td>{n}</td></tr></table>"
            for n in range(1500)))
        table = self.home.root / "Budget.csv"
        table.write_text("Item;Amount\nCafé;3\n")
        self.drag(app, [note, page, table])

        done = app.wait_for(lambda e: e.get("event") == "import-done", "import-done", timeout=300)
        events = [entry["event"] for entry in app.entries() if "event" in entry]
        self.assertEqual(events, ["drop-open", "import-begin", "import-done"])
        entries = app.entries()
        self.assertEqual(next(e for e in entries if e.get("event") == "drop-open")["payload"], [str(note)])
        self.assertEqual(next(e for e in entries if e.get("event") == "import-begin")["payload"], ["Big page.html", "Budget.csv"])
        workspace = self.home.root / "Documents" / "scrivlane"
        self.assertEqual(done["payload"], {"opened": [str(workspace / "Big page.md"), str(workspace / "Budget.md")],
                                           "archived": [], "failed": []})
        self.assertRegex((workspace / "Budget.md").read_text(), r"\| Café +\| 3 +\|")
        self.assertRegex((workspace / "Big page.md").read_text(), r"\| x y +\| 0 +\|")

        begin = next(i for i, e in enumerate(entries) if e.get("event") == "import-begin")
        end = next(i for i, e in enumerate(entries) if e.get("event") == "import-done")
        pings = [e["ping_ms"] for e in entries[begin:end] if "ping_ms" in e]
        self.assertGreater(len(pings), 5, "the page kept calling the native side during the import")
        self.assertLess(max(pings), 1000, pings)

    def test_a_workbook_without_styles_dropped_on_the_window_shows_its_numbers(self):
        # Python's zipfile writes no styles part: every numeric cell then has the general format.
        book = self.home.root / "Fruit.xlsx"
        with zipfile.ZipFile(book, "w", zipfile.ZIP_DEFLATED) as package:
            package.writestr("xl/workbook.xml",
                             '<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                             '<sheets><sheet name="Week" sheetId="1" r:id="rId1"/></sheets></workbook>')
            package.writestr("xl/_rels/workbook.xml.rels",
                             '<Relationships><Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/>'
                             '</Relationships>')
            package.writestr("xl/worksheets/sheet1.xml",
                             '<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c>'
                             '<c r="B1" t="inlineStr"><is><t>Mon</t></is></c><c r="C1" t="inlineStr"><is><t>Tue</t></is></c>'
                             '<c r="D1" t="inlineStr"><is><t>Wed</t></is></c></row><row r="2">'
                             '<c r="A2" t="inlineStr"><is><t>Apple</t></is></c><c r="B2"><v>3</v></c><c r="C2"><v>5.5</v></c>'
                             '<c r="D2"><v>8.5</v></c></row></sheetData></worksheet>')
        app = self.start(probe=IMPORT_PROBE)
        self.drag(app, [book])
        done = app.wait_for(lambda e: e.get("event") == "import-done", "import-done", timeout=60)
        note = self.home.root / "Documents" / "scrivlane" / "Fruit.md"
        self.assertEqual(done["payload"], {"opened": [str(note)], "archived": [], "failed": []})
        self.assertIn("| Apple | 3 | 5.5 | 8.5 |", note.read_text())
        table = app.wait_for(lambda e: (e.get("table") or [[]])[0][:1] == ["Item"], "the note's table in the preview",
                             timeout=30)["table"]
        self.assertEqual(table, [["Item", "Mon", "Tue", "Wed"], ["Apple", "3", "5.5", "8.5"]])


def main():
    global BINARY, DRAG_SOURCE
    BINARY = Path(sys.argv.pop(1)).resolve()
    DRAG_SOURCE = Path(sys.argv.pop(1)).resolve()
    return run_window_tests()


if __name__ == "__main__":
    sys.exit(main())
