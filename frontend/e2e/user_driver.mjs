// The page asks, xdotool acts: the injected page script names what the user does next (a click on
// an element's centre, keys, a drag), in page coordinates; this side turns each request into real
// input on the window's display, one after another, at a person's pace.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { appWindow, runApp, screenshot, xdotool } from './harness.mjs';

export const PERSON_MS = 90;

/** Page-side helpers: `act(request)` asks for input; `at(el)` is an element's centre. */
export const pageActions = `
  const at = (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
  let actSeq = 0;
  const act = (request) => report({ step: 'do', seq: ++actSeq, innerHeight, ...request });
  const click = (el, extra = {}) => act({ act: 'click', ...at(el), ...extra });
  // A panel that just opened may still be widening over its rows: the element's centre must be
  // the one a click there reaches, for a few frames.
  const steady = async (el) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    for (let hit = 0; hit < 3; ) {
      await frame();
      const { x, y } = at(el);
      hit = el.contains(document.elementFromPoint(x, y)) ? hit + 1 : 0;
    }
  };
  // Waits until every input asked for so far was done: the pointer's move to a spot is seen.
  let syncs = 0;
  const settle = async () => {
    const x = Math.round(innerWidth * 0.62) + (syncs++ % 2) * 40;
    const y = innerHeight - 14;
    let seen = false;
    const on = (e) => { if (Math.abs(e.clientX - x) <= 12 && Math.abs(e.clientY - y) <= 12) seen = true; };
    window.addEventListener('mousemove', on, true);
    act({ act: 'move', x, y });
    try { await until(() => seen, 8000); } finally { window.removeEventListener('mousemove', on, true); }
    await sleep(150);
  };
`;

/**
 * Page-side helpers for a test in stages (after `pageActions`; `row` and `tab` are the test's own):
 * keys typed, a note opened from the tree, and `stageRun`, which reports `cases` after each stage
 * and, when one stalls, notes why and where the keyboard was and goes on with the next.
 */
export const stagedActions = `
  const focusName = () => { const a = document.activeElement; return a ? a.tagName + '.' + [...a.classList].join('.') : 'none'; };
  const type = (text) => act({ act: 'type', text });
  const key = (...keys) => act({ act: 'key', keys });
  const open = async (name) => {
    await steady(row(name));
    click(row(name));
    await until(() => tab().endsWith('/' + name + '.md'));
    await sleep(400);
  };
  const cases = {};
  const stalled = [];
  const stageRun = async (name, fn) => {
    try {
      await fn();
    } catch (e) {
      stalled.push(name + ': ' + String((e && e.message) || e) + ' (focus ' + focusName() + ')');
      act({ act: 'shot', name: 'stalled-' + name });
      key('Escape');
      await settle().catch(() => undefined);
    }
    report({ step: 'cases', ...cases, stalled, at: name });
  };
`;

/**
 * Runs the app with `pageScript` (which may use `pageActions`); page requests become input. With
 * `shots` a folder, a request { act: 'shot', name } writes "<name>.png" there. A 'type' request may
 * name its own `delayMs` between keys; `beforeApp` is as for `runApp`.
 */
export async function runDriven({ binary, home, pageScript, shots = null, timeoutMs = 90000, onLine = () => {}, onSpawn = () => {}, onDisplay = () => {}, env = {}, beforeApp = null }) {
  let display;
  let pid;
  let window = null;
  let queue = Promise.resolve();
  const errors = [];
  let pointer = '';
  const pause = (ms) => new Promise((res) => setTimeout(res, ms));
  // The windows shown on the display (a popover is a window of its own), and a wait for a new one.
  const shownWindows = async () =>
    new Set((await xdotool(display, 'search', '--onlyvisible', '--name', '.*').catch(() => '')).split('\n').filter(Boolean));
  const windowOpens = async (before, ms = 30000) => {
    for (const end = Date.now() + ms; Date.now() < end; await pause(50)) {
      if ([...(await shownWindows())].some((id) => !before.has(id))) return true;
    }
    return false;
  };
  const perform = async (r) => {
    window ??= await appWindow(display, pid);
    const x0 = window.x;
    const y0 = window.y + window.height - r.innerHeight;
    const to = (x, y) => [String(Math.round(x0 + x)), String(Math.round(y0 + y))];
    const x = (...args) => xdotool(display, ...args);
    // "--sync" waits for the pointer to move, forever when it is already there.
    const moveTo = async (px, py) => {
      const target = to(px, py);
      if (target.join(',') !== pointer) await x('mousemove', '--sync', ...target);
      pointer = target.join(',');
    };
    switch (r.act) {
      case 'click':
        await moveTo(r.x, r.y);
        await pause(PERSON_MS);
        await x('click', '--repeat', String(r.double ? 2 : 1), '--delay', '120', String(r.button ?? 1));
        break;
      case 'move':
        await moveTo(r.x, r.y);
        break;
      case 'type':
        await x('type', '--delay', String(r.delayMs ?? PERSON_MS), r.text);
        break;
      case 'key':
        await x('key', '--delay', String(PERSON_MS), ...r.keys);
        break;
      case 'drag': {
        await moveTo(r.from.x, r.from.y);
        await x('mousedown', '1');
        // A person holds the press a moment before dragging a selection away.
        if (r.holdMs) await pause(r.holdMs);
        const steps = 12;
        for (let i = 1; i <= steps; i++) {
          await pause(30);
          await x('mousemove', ...to(r.from.x + ((r.to.x - r.from.x) * i) / steps, r.from.y + ((r.to.y - r.from.y) * i) / steps));
        }
        pointer = to(r.to.x, r.to.y).join(',');
        await pause(150);
        await x('mouseup', '1');
        break;
      }
      case 'window-click': {
        // Places outside the page (the native menu bar, then an item of its menu), from the
        // window's corner. Each click after the first waits until the one before opened a window
        // (the menu's popover): on a loaded machine that can take longer than any pause, and a
        // click before it lands on the page beneath.
        let before = null;
        const first = await shownWindows();
        for (const spot of r.path) {
          if (before && !(await windowOpens(before))) errors.push(`window-click: nothing opened before the click at ${spot.wx},${spot.wy}`);
          await x('mousemove', '--sync', String(window.x + spot.wx), String(window.y + spot.wy));
          await pause(PERSON_MS * 8);
          before = await shownWindows();
          await x('click', '1');
        }
        // Then until the menus it opened are gone, as a person sees them close before typing: while
        // one is still shown it holds the keyboard, and keys go to it.
        const opened = [...before].filter((id) => !first.has(id));
        for (const end = Date.now() + 30000; Date.now() < end; await pause(50)) {
          const shown = await shownWindows();
          if (!opened.some((id) => shown.has(id))) break;
        }
        pointer = '';
        break;
      }
      case 'shot':
        if (shots) writeFileSync(join(shots, `${r.name}.png`), screenshot(display));
        break;
    }
  };
  const result = await runApp({
    binary,
    home,
    pageScript,
    timeoutMs,
    env,
    beforeApp,
    onSpawn,
    onDisplay: (d, p) => {
      display = d;
      pid = p;
      onDisplay(d, p);
    },
    onLine: (line) => {
      onLine(line);
      if (line.step !== 'do') return;
      queue = queue.then(() => perform(line)).catch((e) => errors.push(`${line.act}: ${e.message}`));
    },
  });
  return { ...result, driverErrors: errors };
}
