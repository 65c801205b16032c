"""End-to-end tests of the web clipper in the real window: probe windows load fixture pages from a
server on this machine, which only the test-only public host names make reachable.

    clip_test.py <path to the scrivlane binary>

Exits 77 (skipped) only when no X server can be started.
"""

import http.server
import json
import socket
import sys
import threading
import unittest
from pathlib import Path

import clip_pages
from harness import App, Home, XServer, run_window_tests

BINARY = None
PROBE_TEMPLATE = Path(__file__).with_name("clip_probe.js")
PRIVATE = "私有/内网地址被拒绝"
TIMED_OUT = "抽取超时：页面可能需登录或反爬拦截"

ARTICLE_TEXT = "Rivers carry the mountains to the sea, one grain at a time. " * 12


def article_page(secret_origin):
    # The page also tries what a hostile page would: the app's bridge and scheme, a resource on this
    # machine, and it leaves a cookie and a stored value for the next probe to look for.
    return f"""<!doctype html><html><head><title>Fixture article</title></head><body>
<nav>Home · About</nav>
<article><h1>On rivers</h1><p>{ARTICLE_TEXT}</p>
<img src="/images/one.png"><img data-src="/images/two.png"><img src="">
<img src="{secret_origin}/pixel.png"></article>
<script>
  const seen = {{
    bridge: typeof window.__scrivlane,
    handlers: typeof (window.webkit && window.webkit.messageHandlers),
    cookie: document.cookie,
    stored: localStorage.getItem('left'),
  }};
  document.cookie = 'left=1; max-age=3600';
  localStorage.setItem('left', '1');
  fetch('scrivlane://app/index.html').then(() => 'read', () => 'refused').then((app) => {{
    new Image().src = '/beacon?' + encodeURIComponent(JSON.stringify({{...seen, app}}));
  }});
</script></body></html>"""


class Fixtures:
    """The fixture pages, and a 'secret' server on this machine that no probe may ever reach."""

    def __init__(self):
        self.beacons = []
        self.secret_hits = []
        self.unreachable = clip_pages.Unreachable()
        fixtures = self

        class Secret(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                fixtures.secret_hits.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(b"<title>secret</title><p>" + b"internal data " * 40 + b"</p>")

            def log_message(self, *args):
                pass

        self.secret = self.serve(Secret)
        self.secret_origin = f"http://127.0.0.1:{self.secret.server_address[1]}"

        class Pages(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = self.path
                if path.startswith("/beacon?"):
                    from urllib.parse import unquote
                    fixtures.beacons.append(json.loads(unquote(path[len("/beacon?"):])))
                    return self.send(204, "")
                secret_port = fixtures.secret.server_address[1]
                redirects = {"/to-loopback": fixtures.secret_origin + "/redirected", "/to-file": "file:///etc/passwd",
                             "/to-unspecified": f"http://0.0.0.0:{secret_port}/redirected"}
                if path in redirects:
                    self.send_response(302)
                    self.send_header("Location", redirects[path])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return None
                pages = {
                    "/article": article_page(fixtures.secret_origin),
                    # Its scripts replace what an extraction script would call; the probe's script runs in
                    # a world of its own and never sees them.
                    "/other": "<title>Other page</title><body><div><p>" + "Quite another text. " * 20 +
                              "</p></div><script>JSON.stringify = () => '{\"title\":\"forged\"}';"
                              "window.btoa = () => 'eyJ0aXRsZSI6ImZvcmdlZCJ9';"
                              "Document.prototype.querySelector = () => null;</script></body>",
                    "/short": "<title>Short</title><body><p>Just one line.</p></body>",
                    # Sends a result of its own under a key it made up.
                    "/forger": "<title>Forger</title><body><p>Its own words.</p><script>"
                               "location.href = 'clip://localhost/c' + '0'.repeat(32) + '?eyJ0aXRsZSI6ImZvcmdlZCJ9';"
                               "</script></body>",
                    # Its text never stays the same for long, so it never settles.
                    "/restless": "<title>Restless</title><body><p id=n>0</p><script>let n = 0;"
                                 "setInterval(() => { document.getElementById('n').textContent = ++n; }, 100);"
                                 "</script></body>",
                    "/navigates-away": "<title>Away</title><body><p>Leaving.</p><script>"
                                       f"setTimeout(() => {{ location.href = '{fixtures.secret_origin}/later'; }}, 50);"
                                       "</script></body>",
                }
                if path.startswith("/images/"):
                    return self.send(404, "")
                if path == "/login":
                    self.send_response(401)
                    self.send_header("WWW-Authenticate", 'Basic realm="members"')
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return None
                kind, _, tag = path[1:].partition("/")
                far = fixtures.unreachable
                made = {"light": lambda: clip_pages.light_article(far, tag),
                        "heavy": lambda: clip_pages.heavy_article(far, tag),
                        "teaser": clip_pages.teaser_first, "pre": clip_pages.text_in_pre,
                        "paragraphs": clip_pages.many_paragraphs, "alert": clip_pages.alerting,
                        "comments": clip_pages.comments_longer_than_story,
                        "linkfarm": clip_pages.link_farm_beside_story,
                        "silent": lambda: clip_pages.silent_hosts_page(50, tag),
                        "script-redirect": lambda: clip_pages.script_redirect(f"/light/{tag}"),
                        "meta-refresh": lambda: clip_pages.meta_refresh(f"/light/{tag}"),
                        "meta-refresh-late": lambda: clip_pages.meta_refresh(f"/light/{tag}", 1, 20)}
                if path not in pages and kind in made:
                    return self.send(200, made[kind]())
                return self.send(200, pages.get(path, "<title>none</title>"))

            def send(self, status, body):
                data = body.encode()
                self.send_response(status)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                try:
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the probe had what it needed and closed

            def log_message(self, *args):
                pass

        self.pages = self.serve(Pages)
        self.port = self.pages.server_address[1]

    @staticmethod
    def serve(handler):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server

    def stop(self):
        for server in (self.pages, self.secret):
            server.shutdown()
            server.server_close()


def name_resolving_to_loopback():
    """A name of this machine that the system resolver answers with a loopback address and that does
    not look local by itself (the host name, or one from /etc/hosts)."""
    candidates = [socket.gethostname()]
    try:
        for line in Path("/etc/hosts").read_text().splitlines():
            fields = line.split("#")[0].split()
            candidates += fields[1:]
    except OSError:
        pass
    for name in candidates:
        if name == "localhost" or name.endswith((".local", ".localhost", ".internal")) or "." in name.strip("."):
            continue
        try:
            addresses = {info[4][0] for info in socket.getaddrinfo(name, 80, proto=socket.IPPROTO_TCP)}
        except OSError:
            continue
        if addresses and all(a.startswith("127.") or a == "::1" for a in addresses):
            return name
    return None


class ClipTest(unittest.TestCase):
    def setUp(self):
        self.x = XServer().__enter__()
        self.home = Home()
        self.fixtures = Fixtures()
        self.app = None

    def tearDown(self):
        if self.app is not None:
            self.app.kill()
        self.fixtures.stop()
        self.home.remove()
        self.x.__exit__()

    def run_clips(self, jobs, public_hosts, timeout=90):
        """Runs the first job alone (its time is the one printed) and the rest at once, unless `jobs` is a
        list of batches already; answers each job's outcome by name."""
        batches = jobs if isinstance(jobs[0], list) else [jobs[:1], jobs[1:]]
        script = self.home.root / "clip_probe.js"
        script.write_text(PROBE_TEMPLATE.read_text().replace("CLIP_JOBS", json.dumps(batches)))
        env = {"SCRIVLANE_TEST_PUBLIC_HOSTS": public_hosts} if public_hosts else {}
        self.app = App(BINARY, self.x, self.home, script, env)
        self.app.wait_ready()
        self.app.wait_for(lambda e: "clips_done" in e, "every clip's answer", timeout=timeout)
        return {e["clip"]: e for e in self.app.entries() if "clip" in e}

    def test_pages_come_back_extracted_in_their_own_probes_and_short_or_restless_pages_end(self):
        port = self.fixtures.port
        hosts = "article.test=127.0.0.1,other.test=127.0.0.1"
        outcomes = self.run_clips([
            {"name": "article", "url": f"http://article.test:{port}/article"},
            {"name": "again", "url": f"http://article.test:{port}/article"},
            {"name": "other", "url": f"http://other.test:{port}/other"},
            {"name": "short", "url": f"http://article.test:{port}/short"},
            {"name": "forger", "url": f"http://other.test:{port}/forger"},
            {"name": "restless", "url": f"http://article.test:{port}/restless"},
        ], hosts)

        article = outcomes["article"]["value"]
        self.assertEqual(list(article), ["title", "html", "textLen", "images"])
        self.assertEqual(article["title"], "Fixture article")
        self.assertIn("<h1>On rivers</h1>", article["html"])
        self.assertNotIn("Home · About", article["html"])
        self.assertGreater(article["textLen"], len(ARTICLE_TEXT.strip()))
        self.assertEqual(article["images"], ["/images/one.png", "/images/two.png",
                                             self.fixtures.secret_origin + "/pixel.png"])
        print(f"command to result, local article page: {outcomes['article']['ms']:.0f} ms", file=sys.stderr)

        # Two at once, each with its own answer.
        self.assertEqual(outcomes["again"]["value"]["title"], "Fixture article")
        self.assertEqual(outcomes["other"]["value"]["title"], "Other page")
        self.assertIn("Quite another text.", outcomes["other"]["value"]["html"])

        # Neither a page's own scripts nor a made-up key change what comes back.
        self.assertEqual(outcomes["forger"]["value"]["title"], "Forger")

        # Little text: extracted once loaded and settled, long before the time limit.
        self.assertEqual(outcomes["short"]["value"]["title"], "Short")
        self.assertEqual(outcomes["short"]["value"]["textLen"], len("Just one line."))
        self.assertLess(outcomes["short"]["ms"], 15000)
        self.assertEqual(outcomes["restless"], {**outcomes["restless"], "error": TIMED_OUT})
        self.assertGreater(outcomes["restless"]["ms"], 19000)

        # The pages saw no bridge and no app scheme, and nothing stays from one probe to the next.
        self.assertEqual(len(self.fixtures.beacons), 2, self.fixtures.beacons)
        for seen in self.fixtures.beacons:
            self.assertEqual(seen, {"bridge": "undefined", "handlers": "undefined", "cookie": "", "stored": None,
                                    "app": "refused"})
        self.assertEqual(self.fixtures.secret_hits, [])

    def test_every_clip_answers_within_the_limit_in_a_row_and_at_once(self):
        """Pages with sub-resources on hosts that cannot be reached, dialogs, teasers and legends: 32 clips
        one after another, then 8 at once, each answered with its article within the time limit."""
        port = self.fixtures.port
        hosts = "article.test=127.0.0.1," + self.fixtures.unreachable.hosts()
        kinds = ["light", "heavy", "alert", "teaser", "light", "pre", "heavy", "paragraphs"]
        in_a_row = [[{"name": f"row {i} {kind}", "url": f"http://article.test:{port}/{kind}/r{i}"}]
                    for i, kind in enumerate(kinds * 4)]
        at_once = [{"name": f"together {i} {kind}", "url": f"http://article.test:{port}/{kind}/t{i}"}
                   for i, kind in enumerate(kinds)]
        outcomes = self.run_clips(in_a_row + [at_once], hosts, timeout=len(in_a_row) * 25 + 60)

        # What each kind of page must give: words of its article, and how much text at least.
        wanted = {
            "light": (["The light article", clip_pages.sentence(70)], 2000),
            "heavy": (["The heavy article", clip_pages.sentence(2390)], 150000),
            "alert": (["After the dialogs"], 500),
            "teaser": (["The orchard story", clip_pages.sentence(50)], 1500),
            "pre": ([clip_pages.sentence(0), clip_pages.sentence(540)], 5000),
            "paragraphs": ([clip_pages.sentence(0, 26), clip_pages.sentence(29, 26)], 5000),
        }
        self.assertEqual(len(outcomes), len(in_a_row) + len(at_once))
        for name, outcome in outcomes.items():
            with self.subTest(name):
                # The limit, and a little for the answer to reach the page.
                self.assertLess(outcome["ms"], 21500)
                self.assertNotIn("error", outcome)
                value = outcome["value"]
                self.assertEqual(list(value), ["title", "html", "textLen", "images"])
                words, least = wanted[name.split()[-1]]
                for text in words:
                    self.assertIn(text, value["html"])
                self.assertGreater(value["textLen"], least)
        for kind in ("light", "heavy"):
            times = sorted(o["ms"] for name, o in outcomes.items() if name.startswith("row") and name.endswith(kind))
            print(f"command to result, {kind} page in a row: median {times[len(times) // 2]:.0f} ms, "
                  f"slowest {times[-1]:.0f} ms", file=sys.stderr)
        # No dialog came up anywhere: the main window is the app's only one on screen.
        shown = self.x.tool("search", "--onlyvisible", "--pid", str(self.app.process.pid)).split()
        self.assertEqual(shown, [self.app.window])

    def test_links_to_this_machine_or_the_local_network_are_refused(self):
        port = self.fixtures.port
        secret = self.fixtures.secret.server_address[1]
        jobs = [{"name": host, "url": f"http://{host}:{secret}/"} for host in [
            "127.0.0.1", "127.1", "2130706433", "0x7f000001", "0177.0.0.1", "127.000.000.001", "LOCALHOST",
            "[::1]", "[::ffff:127.0.0.1]", "10.0.0.1", "169.254.169.254"]]
        jobs.insert(0, {"name": "warm-up", "url": f"http://article.test:{port}/short"})
        jobs.append({"name": "redirect", "url": f"http://article.test:{port}/to-loopback"})
        jobs.append({"name": "redirect to a file", "url": f"http://article.test:{port}/to-file"})
        jobs.append({"name": "redirect to 0.0.0.0", "url": f"http://article.test:{port}/to-unspecified"})
        jobs.append({"name": "later navigation", "url": f"http://article.test:{port}/navigates-away"})
        loopback_name = name_resolving_to_loopback()
        if loopback_name:
            jobs.append({"name": "loopback name", "url": f"http://{loopback_name}:{secret}/"})
        outcomes = self.run_clips(jobs, "article.test=127.0.0.1")
        for job in jobs[1:]:
            with self.subTest(job["name"]):
                self.assertEqual(outcomes[job["name"]].get("error"), PRIVATE, outcomes[job["name"]])
                # Refused at once, not after the time limit.
                self.assertLess(outcomes[job["name"]]["ms"], 10000)
        self.assertEqual(self.fixtures.secret_hits, [])
        self.assertTrue(loopback_name, "no name of this machine resolves to loopback; that case was not run")

    def test_the_story_and_not_its_clutter_where_redirects_lead_and_despite_silent_name_servers(self):
        port = self.fixtures.port
        hosts = "article.test=127.0.0.1," + clip_pages.Unreachable.silent_hosts(50)
        url = lambda kind, tag: f"http://article.test:{port}/{kind}/{tag}"
        outcomes = self.run_clips([[{"name": name, "url": url(kind, name)}] for name, kind in [
            ("silent", "silent"), ("after silent", "light"), ("comments", "comments"), ("link farm", "linkfarm"),
            ("script redirect", "script-redirect"), ("meta refresh", "meta-refresh"),
            ("late meta refresh", "meta-refresh-late")]], hosts)
        for name, outcome in outcomes.items():
            with self.subTest(name):
                self.assertNotIn("error", outcome)
                self.assertLess(outcome["ms"], 10000)
        # Name lookups that never answer hold neither this page nor the next.
        self.assertIn("The silent article", outcomes["silent"]["value"]["html"])
        self.assertIn("The light article", outcomes["after silent"]["value"]["html"])
        # The story, whole, and not the comments or links longer than it.
        comments = outcomes["comments"]["value"]["html"]
        self.assertIn("The story ends here", comments)
        self.assertIn(clip_pages.sentence(0), comments)
        self.assertNotIn("reader1", comments)
        farm = outcomes["link farm"]["value"]["html"]
        self.assertIn(clip_pages.sentence(30), farm)
        self.assertNotIn("/tag/1", farm)
        # Clipped where the redirects lead.
        for name in ("script redirect", "meta refresh", "late meta refresh"):
            with self.subTest(name):
                self.assertEqual(outcomes[name]["value"]["title"], "A light article")
                self.assertIn("The light article", outcomes[name]["value"]["html"])
        for name, outcome in outcomes.items():
            print(f"command to result, {name}: {outcome['ms']:.0f} ms", file=sys.stderr)

    def test_without_the_test_names_the_fixture_counts_as_private(self):
        port = self.fixtures.port
        outcomes = self.run_clips([
            {"name": "fixture name", "url": f"http://article.test:{port}/article"},
            {"name": "fixture address", "url": f"http://127.0.0.1:{port}/article"},
        ], None)
        # The name does not resolve without them: the page never loads and nothing is clipped.
        self.assertEqual(outcomes["fixture name"].get("error"), TIMED_OUT, outcomes["fixture name"])
        self.assertEqual(outcomes["fixture address"]["error"], PRIVATE)
        self.assertEqual(self.fixtures.beacons, [])


def main():
    global BINARY
    BINARY = Path(sys.argv.pop(1)).resolve()
    return run_window_tests()


if __name__ == "__main__":
    sys.exit(main())
