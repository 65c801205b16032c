"""Runs the real application in a private X server and drives it the way a person would."""

import http.server
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import unittest
import time
from pathlib import Path

SKIP = 77


class Skip(Exception):
    pass


class XServer:
    """A private Xvfb; raises Skip when none can start."""

    def __init__(self):
        self.process = None
        self.display = None

    def __enter__(self):
        xvfb = shutil.which("Xvfb")
        if xvfb is None:
            raise Skip("Xvfb is not installed (Debian package xvfb)")
        read_end, write_end = os.pipe()
        with tempfile.TemporaryFile() as errors:
            self.process = subprocess.Popen(
                [xvfb, "-displayfd", str(write_end), "-screen", "0", "1400x900x24", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=errors)
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                number = pipe.readline().strip()
            if not number:
                self.process.wait(10)
                errors.seek(0)
                raise Skip("Xvfb cannot start: " + (errors.read().decode(errors="replace")[-500:] or "no display"))
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(10)

    def tool(self, *args):
        """Runs xdotool on this display and answers its output."""
        result = subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": self.display},
                                capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(args)} failed: {result.stderr}")
        return result.stdout


class Home:
    """A private HOME with its XDG folders and its own session bus, as a desktop session has, so no run
    touches the user's own."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="scrivlane-e2e-"))
        bus = self.root / "bus"
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--address=unix:path={bus}"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not bus.exists() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.env = {
            "HOME": str(self.root),
            "XDG_DATA_HOME": str(self.root / ".local/share"),
            "XDG_STATE_HOME": str(self.root / ".local/state"),
            "XDG_CONFIG_HOME": str(self.root / ".config"),
            "XDG_CACHE_HOME": str(self.root / ".cache"),
            "XDG_DOCUMENTS_DIR": str(self.root / "Documents"),
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={bus}",
        }
        for key, path in self.env.items():
            if key.startswith("XDG_") or key == "HOME":
                Path(path).mkdir(parents=True, exist_ok=True)

    def install_browser(self):
        """Makes a recorder the default browser: it appends each URL it is asked to open to a file, with a
        note when it inherited the window renderer's variable, which is the application's own choice."""
        opened = self.root / "opened-urls.txt"
        recorder = self.root / "record-url"
        recorder.write_text(f"#!/bin/sh\nprintf '%s%s\\n' \"$1\" \"${{GSK_RENDERER:+ with GSK_RENDERER}}\" >> '{opened}'\n")
        recorder.chmod(0o755)
        applications = Path(self.env["XDG_DATA_HOME"]) / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "scrivlane-e2e-browser.desktop").write_text(
            f"[Desktop Entry]\nType=Application\nName=Recorder\nExec={recorder} %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        (Path(self.env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/http=scrivlane-e2e-browser.desktop\n"
            "x-scheme-handler/https=scrivlane-e2e-browser.desktop\n")
        return opened

    @property
    def log_file(self):
        return Path(self.env["XDG_STATE_HOME"]) / "com.scrivlane.desktop" / "scrivlane.log"

    def remove(self):
        self.bus.terminate()
        self.bus.wait(10)
        shutil.rmtree(self.root, ignore_errors=True)


class App:
    """One run of the application with the test script injected and its report file. `env_extra` adds to or
    replaces its environment; the maker's services are switched off unless it names a local server."""

    def __init__(self, binary, x, home, script, env_extra=None):
        self.x = x
        self.report_path = home.root / f"report-{time.monotonic_ns()}.jsonl"
        env = {key: value for key, value in os.environ.items()
               if key not in ("WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SCRIVLANE_LOG", "SCRIVLANE_LOG_STYLE")}
        env.update(home.env)
        env.update({
            "DISPLAY": x.display, "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none",
            "SCRIVLANE_TEST_SCRIPT": str(script), "SCRIVLANE_TEST_REPORT": str(self.report_path),
            "SCRIVLANE_TELEMETRY_ORIGIN": "", "SCRIVLANE_UPDATE_ORIGIN": "",
        })
        env.update(env_extra or {})
        self.stderr_path = home.root / f"stderr-{time.monotonic_ns()}.txt"
        self.started_ns = time.time_ns()
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen([str(binary)], env=env, stdout=subprocess.DEVNULL, stderr=stderr)
        self.window = None

    def entries(self):
        if not self.report_path.exists():
            return []
        # A line still being written has no line break yet: it is read next time.
        lines = self.report_path.read_text().split("\n")[:-1]
        return [json.loads(line) for line in lines if line.strip()]

    def wait_for(self, predicate, what, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [entry for entry in self.entries() if predicate(entry)]
            if found:
                return found[0]
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError(f"no {what} within {timeout} s; report: {self.entries()}; "
                             f"stderr: {self.stderr_tail()}")

    def wait_ready(self):
        ready = self.wait_for(lambda e: "ready_ns" in e, "page ready")
        self.window = self.x.tool("search", "--sync", "--onlyvisible", "--pid", str(self.process.pid)).split()[0]
        self.x.tool("windowfocus", "--sync", self.window)
        return ready["ready_ns"] - self.started_ns

    def keys(self, *combos):
        for combo in combos:
            self.x.tool("key", "--clearmodifiers", combo)
            time.sleep(0.2)

    def drag_files_from(self, source_window, to_x, to_y):
        """Drags from the middle of `source_window` onto the screen point (to_x, to_y) in small steps."""
        geometry = dict(line.split("=") for line in
                        self.x.tool("getwindowgeometry", "--shell", source_window).split())
        from_x = int(geometry["X"]) + int(geometry["WIDTH"]) // 2
        from_y = int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2
        self.x.tool("mousemove", "--sync", str(from_x), str(from_y), "mousedown", "1")
        steps = 20
        for step in range(1, steps + 1):
            x = from_x + (to_x - from_x) * step // steps
            y = from_y + (to_y - from_y) * step // steps
            self.x.tool("mousemove", "--sync", str(x), str(y))
            time.sleep(0.03)
        time.sleep(0.3)
        self.x.tool("mouseup", "1")

    def click_middle(self):
        geometry = dict(line.split("=") for line in
                        self.x.tool("getwindowgeometry", "--shell", self.window).split())
        x = int(geometry["X"]) + int(geometry["WIDTH"]) // 2
        y = int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2
        self.x.tool("mousemove", "--sync", str(x), str(y), "click", "1")

    def click_close_button(self):
        geometry = dict(line.split("=") for line in
                        self.x.tool("getwindowgeometry", "--shell", self.window).split())
        x = int(geometry["X"]) + int(geometry["WIDTH"]) - 28
        y = int(geometry["Y"]) + 27
        self.x.tool("mousemove", "--sync", str(x), str(y), "click", "1")

    def wait_exit(self, timeout=15):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("the application did not end")

    def stderr_tail(self):
        return self.stderr_path.read_text(errors="replace")[-2000:]

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class LocalServer:
    """An HTTP server on 127.0.0.1 for the maker's services: it records each request and answers it
    after `delay` seconds (a float, or a function of the request's path and body). Stops with the test."""

    def __init__(self, routes=None, delay=0):
        self.requests = []
        self.routes = routes or {}
        self.delay = delay
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
                server.requests.append({"method": self.command, "path": self.path, "body": body,
                                        "headers": {k.lower(): v for k, v in self.headers.items()},
                                        "at": time.monotonic()})
                wait = server.delay(self.path, body) if callable(server.delay) else server.delay
                if server.stopped.wait(wait):
                    return
                status, payload = server.routes.get(self.path, (204, b""))
                self.send_response(status)
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                self.wfile.write(payload)

            do_GET = answer
            do_POST = answer

            def log_message(self, *args):
                pass

        self.stopped = threading.Event()
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}"

    def reports(self):
        return [json.loads(r["body"]) for r in self.requests if r["path"] == "/api/telemetry"]

    def stop(self):
        self.stopped.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def descendants(pid):
    """Every process below `pid`: the application's web and network processes."""
    children = []
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            children += [int(child) for child in (task / "children").read_text().split()]
        except OSError:
            pass
    return children + [grandchild for child in children for grandchild in descendants(child)]


def run_window_tests():
    """Runs the calling module's tests; SKIP when no X server can start here."""
    try:
        with XServer():
            pass
    except Skip as reason:
        print(f"SKIPPED: {reason}")
        return SKIP
    result = unittest.main(module="__main__", exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


def free_port():
    """A port on 127.0.0.1 where nothing listens (the system's pick, let go at once)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def unreachable_origin():
    """An origin on 127.0.0.1 where nothing listens."""
    return f"http://127.0.0.1:{free_port()}"
