"""Measures start-up: wall time from exec to the page reporting ready, and the memory of the process tree
(the shell and its web and network processes) once the page is ready, and the CPU time the tree spent
until then (less sensitive to a busy machine than the wall time).

    startup_bench.py <path to the scrivlane binary> [runs, default 10]

Each run has its own X server; all share one HOME, as a user's starts do, so caches (shaders, the web
view's) are warm: the first run fills them and is not counted.
"""

import os
import statistics
import sys
import time
from pathlib import Path

from harness import App, Home, XServer, descendants

TIMING = Path(__file__).with_name("timing.js")


def memory_kib(pid, field):
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def one_run(binary, home):
    with XServer() as x:
        app = App(binary, x, home, TIMING)
        try:
            ready_ms = (app.wait_for(lambda e: "ready_ns" in e, "page ready")["ready_ns"] - app.started_ns) / 1e6
            loaded_ms = app.wait_for(lambda e: "dom_loaded_ms" in e, "document loaded")["dom_loaded_ms"] - app.started_ns / 1e6
            tree = [app.process.pid] + descendants(app.process.pid)
            cpu = sum(cpu_seconds(p) for p in tree)
            time.sleep(0.5)  # let the page settle before looking at memory
            tree = [app.process.pid] + descendants(app.process.pid)
            return (ready_ms, loaded_ms, cpu * 1000, sum(memory_kib(p, "Pss") for p in tree) / 1024,
                    sum(memory_kib(p, "Rss") for p in tree) / 1024)
        finally:
            app.kill()


def main():
    binary = Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    home = Home()
    one_run(binary, home)
    results = [one_run(binary, home) for _ in range(runs)]
    home.remove()
    def line(name, values, unit):
        values = sorted(values)
        print(f"{name}: median {statistics.median(values):.0f} {unit}, min {values[0]:.0f}, max {values[-1]:.0f}")

    print(f"runs: {runs}")
    line("exec to document loaded", [r[1] for r in results], "ms")
    line("exec to page ready", [r[0] for r in results], "ms")
    line("CPU time of the process tree until ready", [r[2] for r in results], "ms")
    line("process tree PSS once ready", [r[3] for r in results], "MiB")
    line("process tree RSS once ready", [r[4] for r in results], "MiB")


if __name__ == "__main__":
    main()
