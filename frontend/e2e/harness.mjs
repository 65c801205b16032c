// Runs the real application window under Xvfb with an injected test script, for the
// end-to-end tests and the latency measurement.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import zlib from 'node:zlib';

export const SKIP = 77;

/** A private X server; resolves with its display name, or null when none can start. */
function startXvfb() {
  return new Promise((resolve) => {
    let child;
    try {
      child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x860x24', '-nolisten', 'tcp'], {
        stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
      });
    } catch {
      resolve(null);
      return;
    }
    let out = '';
    child.on('error', () => resolve(null));
    child.on('exit', () => resolve(null));
    child.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ display: ':' + out.trim(), stop: () => child.kill('SIGTERM') });
    });
  });
}

/** A fresh HOME with XDG folders, so no run touches the user's own. */
export function tempHome() {
  const root = mkdtempSync(join(tmpdir(), 'scrivlane-e2e-'));
  const env = { HOME: join(root, 'home') };
  for (const [k, sub] of [['XDG_DATA_HOME', '.local/share'], ['XDG_STATE_HOME', '.local/state'], ['XDG_CONFIG_HOME', '.config'], ['XDG_CACHE_HOME', '.cache'], ['XDG_RUNTIME_DIR', 'run']]) {
    env[k] = join(env.HOME, sub);
    mkdirSync(env[k], { recursive: true, mode: 0o700 });
  }
  // The web view's sandbox binds the accessibility bus folder when the display announces one.
  mkdirSync(join(env.XDG_RUNTIME_DIR, 'at-spi'), { recursive: true });
  const docs = join(env.HOME, 'Documents');
  mkdirSync(docs, { recursive: true });
  // The web view's helper processes can still be writing caches for a moment after the app ends;
  // a folder left behind in /tmp must not fail a test that passed.
  const cleanup = () => {
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    } catch (error) {
      console.error(`note: could not remove ${root}: ${error.code}`);
    }
  };
  return { root, env, docs, cleanup };
}

/**
 * Starts the application with `pageScript` injected into its page. The script reports with
 * `report(obj)` (one JSON line each) and ends the run with `finish()`. `onLine` sees each
 * parsed line as it arrives; `onDisplay` gets the display and the process id once it runs, and
 * `onSpawn` the process id; `beforeApp(display, env)` runs once the display is up, before the app,
 * and may answer { env } to add to its environment. `env` adds to the environment; the maker's services stay off unless
 * it points them at a local server. Resolves once the process ends or the time is up; a run still
 * going at `timeoutMs` is killed, and the answer says so (`timedOut`, `signal`).
 */
export async function runApp({ binary, home, pageScript, env = {}, timeoutMs = 60000, onLine = () => {}, onDisplay = () => {}, onSpawn = () => {}, beforeApp = null }) {
  // A display of its own per run: helpers a run leaves behind announce themselves on it.
  const xvfb = await startXvfb();
  if (!xvfb) return { skipped: true, code: null, signal: null, timedOut: false, timeoutMs, lines: [], stderr: '' };
  const display = xvfb.display;
  // A service the app needs on its display (an input method), started first; it adds to `env`.
  const service = beforeApp ? await beforeApp(display, home.env) : null;
  env = { ...env, ...(service?.env ?? {}) };
  const scriptPath = join(home.root, 'page-test.js');
  const reportPath = join(home.root, 'report.jsonl');
  const prelude = `
    const report = (obj) => window.__scrivlane.invoke('test_report', { line: JSON.stringify(obj) });
    const finish = async () => { await report({ step: 'finish' }); await window.__scrivlane.invoke('window_destroy', {}); };
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const until = async (test, ms = 15000) => {
      const end = performance.now() + ms;
      for (;;) { const v = test(); if (v) return v; if (performance.now() > end) throw new Error('timed out'); await sleep(10); }
    };
    window.addEventListener('error', (e) => report({ step: 'page-error', message: String(e.message) }));
  `;
  writeFileSync(scriptPath, `(() => { ${prelude}\n${pageScript}\n })();`);
  writeFileSync(reportPath, '');
  const child = spawn(binary, [], {
    env: {
      ...process.env, ...home.env, DISPLAY: display, GDK_BACKEND: 'x11', GTK_A11Y: 'none', NO_AT_BRIDGE: '1',
      SCRIVLANE_TEST_SCRIPT: scriptPath, SCRIVLANE_TEST_REPORT: reportPath,
      SCRIVLANE_TELEMETRY_ORIGIN: '', SCRIVLANE_UPDATE_ORIGIN: '', ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  onSpawn(child.pid);
  onDisplay(display, child.pid);
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const lines = [];
  let seen = 0;
  const poll = setInterval(() => {
    const text = existsSync(reportPath) ? readFileSync(reportPath, 'utf8') : '';
    // Only whole lines: the last one may still be being written.
    const all = text.slice(0, text.lastIndexOf('\n') + 1).split('\n').filter(Boolean);
    for (; seen < all.length; seen++) {
      let obj;
      try {
        obj = JSON.parse(all[seen]);
      } catch {
        obj = { raw: all[seen] };
      }
      lines.push(obj);
      onLine(obj);
    }
  }, 5);
  const exit = await new Promise((resolve) => {
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, timedOut });
    });
  });
  clearInterval(poll);
  xvfb.stop();
  return { ...exit, timeoutMs, display, lines, stderr, skipped: false };
}

/** How a run ended, in plain words: a time-out is not a crash, and a signal is named. */
export function howItEnded(run) {
  if (run.timedOut) return `timed out: still running after its limit of ${Math.round(run.timeoutMs / 1000)} s, killed with ${run.signal ?? 'SIGKILL'}`;
  if (run.signal) return `ended by ${run.signal}`;
  return `exited with code ${run.code}`;
}

/**
 * Runs xdotool on `display`; resolves with its output. A click that ends the application (a close
 * that saves and quits) can take the display down before xdotool has hung up: each run's display
 * stops only once its application has ended, so a broken connection is the end of the run, and what
 * the run left behind is checked as usual.
 */
export function xdotool(display, ...args) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', args, { env: { ...process.env, DISPLAY: display }, timeout: 60000 }, (error, stdout, stderr) => {
      if (error && /X connection to \S+ broken/.test(stderr)) resolve('');
      else if (error) reject(new Error(`xdotool ${args.join(' ')}: ${stderr || error.message}`));
      else resolve(stdout);
    });
  });
}

/**
 * Waits for a helper process to say something: resolves with its output so far once `said(output)`
 * holds, or with null when it cannot start, ends, or stays silent for `ms`.
 */
export function outputOf(child, said, ms = 30000) {
  return new Promise((resolve) => {
    let out = '';
    const finish = (value) => {
      clearTimeout(timer);
      resolve(value);
    };
    const timer = setTimeout(() => finish(null), ms);
    child.on('error', () => finish(null));
    child.on('exit', () => finish(null));
    child.stdout.on('data', (d) => {
      out += d;
      if (said(out)) finish(out);
    });
  });
}

/**
 * The page's reports as they come in (`add` each line), and one way to wait for one:
 * `first(test, { since, ms })` resolves with the first report from index `since` on that `test`
 * accepts, or with null when none came within `ms`.
 */
export function reportLog() {
  const lines = [];
  const waiters = [];
  return {
    lines,
    add(line) {
      lines.push(line);
      for (const w of waiters.filter((w) => w.test(line))) w.done(line);
    },
    first(test, { since = 0, ms = 60000 } = {}) {
      const found = lines.slice(since).find(test);
      if (found) return Promise.resolve(found);
      return new Promise((resolve) => {
        const waiter = {
          test,
          done: (line) => {
            clearTimeout(timer);
            waiters.splice(waiters.indexOf(waiter), 1);
            resolve(line);
          },
        };
        const timer = setTimeout(() => waiter.done(null), ms);
        waiters.push(waiter);
      });
    },
  };
}

/**
 * Puts `data` on `display`'s clipboard as `target`. xclip stays behind to answer paste requests
 * until it is killed, another owner takes over, or the display ends; the process is returned.
 */
export function holdClipboard(display, target, data) {
  const xclip = spawn('xclip', ['-selection', 'clipboard', '-t', target], { env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'ignore', 'ignore'] });
  xclip.stdin.end(data);
  return xclip;
}

/**
 * The pointer and keys of a page that drives itself: it reports `calibrate`, the pointer moves to the
 * window's centre, the page reports where it saw it (`calibrated`), and from then on its `click`,
 * `move`, `keys` and `type` steps (positions in the page's own coordinates) run on the display.
 * `handle(line)` returns whether it took the line; `at` turns a page position into the screen's.
 */
export function pagePointer({ typeDelayMs = 60, focus = false } = {}) {
  const target = { display: null, pid: null };
  let probe = null;
  let offset = null;
  const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: target.display }, encoding: 'utf8' });
  const at = (p) => [String(Math.round(offset.x + p.x)), String(Math.round(offset.y + p.y))];
  const steps = {
    calibrate: () => {
      const win = xdo('search', '--sync', '--onlyvisible', '--pid', String(target.pid)).trim().split('\n')[0];
      if (focus) xdo('windowfocus', '--sync', win);
      const g = Object.fromEntries(xdo('getwindowgeometry', '--shell', win).trim().split('\n').map((l) => l.split('=')));
      probe = { x: Number(g.X) + Math.floor(Number(g.WIDTH) / 2), y: Number(g.Y) + Math.floor(Number(g.HEIGHT) / 2) };
      xdo('mousemove', '--sync', String(probe.x), String(probe.y));
    },
    calibrated: (line) => (offset = { x: probe.x - line.x, y: probe.y - line.y }),
    click: (line) => xdo('mousemove', '--sync', ...at(line.at), 'click', '1'),
    move: (line) => xdo('mousemove', '--sync', ...at(line.at)),
    keys: (line) => xdo('key', '--delay', '150', ...line.keys),
    type: (line) => xdo('type', '--delay', String(typeDelayMs), line.text),
  };
  return {
    target,
    xdo,
    at,
    /** For runApp: where the pointer works. */
    onDisplay: (d) => (target.display = d),
    onSpawn: (p) => (target.pid = p),
    handle(line) {
      const step = steps[line.step];
      if (step) step(line);
      return Boolean(step);
    },
  };
}

/** The application's window on `display`: its id and its place on the screen. */
export async function appWindow(display, pid) {
  const id = (await xdotool(display, 'search', '--sync', '--onlyvisible', '--pid', String(pid))).split('\n')[0];
  const geometry = Object.fromEntries(
    (await xdotool(display, 'getwindowgeometry', '--shell', id)).split('\n').filter(Boolean).map((l) => l.split('=')),
  );
  return { id, x: Number(geometry.X), y: Number(geometry.Y), width: Number(geometry.WIDTH), height: Number(geometry.HEIGHT) };
}

/**
 * A window test's arguments, `<scrivlane binary> [--shots folder]`: the binary (the test ends when
 * none is found) and the folder for screenshots, made here, or null.
 */
export function windowTestArgs(label) {
  const binary = findBinary(process.argv[2]);
  if (!binary) {
    console.error(`${label}: no scrivlane binary given or built`);
    process.exit(1);
  }
  const at = process.argv.indexOf('--shots');
  const shots = at > 0 ? process.argv[at + 1] : null;
  if (shots) mkdirSync(shots, { recursive: true });
  return { binary, shots };
}

/** Finds the application binary: the argument, else the usual build folders. */
export function findBinary(arg) {
  const candidates = [arg, process.env.SCRIVLANE_BIN, '../build/shell/scrivlane'].filter(Boolean);
  return candidates.find((p) => existsSync(p)) ?? null;
}

/** The whole screen of `display` as PNG bytes: xwd's dump (x11-apps), re-encoded here. */
export function screenshot(display) {
  const xwd = execFileSync('xwd', ['-root', '-silent', '-display', display], { maxBuffer: 1 << 27 });
  const field = (i) => xwd.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, ncolors] =
    [field(0), field(4), field(5), field(7), field(11), field(12), field(19)];
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`screenshot: ${bitsPerPixel} bits per pixel`);
  const step = bitsPerPixel / 8;
  const pixels = headerSize + ncolors * 12;
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y++) {
    const out = y * (1 + width * 3);
    for (let x = 0; x < width; x++) {
      const at = pixels + y * bytesPerLine + x * step;
      const [r, g, b] = byteOrder === 0 ? [xwd[at + 2], xwd[at + 1], xwd[at]] : [xwd[at + step - 3], xwd[at + step - 2], xwd[at + step - 1]];
      rows.set([r, g, b], out + 1 + x * 3);
    }
  }
  return encodePng(width, height, rows);
}

/** PNG bytes of an RGB image given as rows, each led by its filter byte 0. */
export function encodePng(width, height, rows) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
                        chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

/**
 * The checks of one window test: `check` prints "ok" or "FAIL" with what was checked; `conclude`
 * removes the test's folder and, when a check failed, shows the app's last standard-error lines
 * and exits with 1.
 */
export function checklist() {
  const failures = [];
  const check = (ok, what) => {
    if (!ok) failures.push(what);
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  };
  return {
    check,
    /**
     * Ends the test as skipped when no X server could start; otherwise checks that the window closed
     * cleanly and the page script went through, and answers the finder of its report lines by step.
     */
    ranThrough(result, home, label) {
      if (result.skipped) {
        console.log(`${label}: skipped, Xvfb cannot start here`);
        home.cleanup();
        process.exit(SKIP);
      }
      const by = (step) => result.lines.find((l) => l.step === step);
      const failed = by('failed') ?? by('page-error');
      check(!result.timedOut && result.code === 0, `the window ran and closed cleanly (code ${result.code})`);
      check(!failed, `the page script ran through${failed ? ': ' + failed.message : ''}`);
      return by;
    },
    conclude(home, stderr, lines = 30) {
      if (failures.length > 0) console.log(stderr.split('\n').slice(-lines).join('\n'));
      home.cleanup();
      if (failures.length > 0) process.exit(1);
    },
  };
}
