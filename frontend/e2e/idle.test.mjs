// End-to-end in the real window: with a document open and the editor focused by a click, the caret
// blinks as the desktop says (a short blink time-out here), then stands shown; from then on nothing in
// the page runs and neither the web process nor the window's process wakes on every display refresh.
// Typing brings the blink back. Wake-ups are counted (context switches), not timed. Run on a small
// document and on a 1 MB one, whose preview is left to finish drawing before the editor is clicked.
// Usage: node e2e/idle.test.mjs <path to the scrivlane binary>
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, findBinary, pagePointer, runApp, tempHome } from './harness.mjs';
import { documentOf } from './sample_document.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('idle e2e: no scrivlane binary given or built');
  process.exit(1);
}
/** Voluntary and forced context switches of each thread of `pid` by thread id, or null once it is gone. */
function switches(pid) {
  let tasks;
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return null;
  }
  const counts = new Map();
  for (const task of tasks) {
    try {
      const status = readFileSync(`/proc/${pid}/task/${task}/status`, 'utf8');
      counts.set(task, [...status.matchAll(/ctxt_switches:\s+(\d+)/g)].reduce((s, m) => s + Number(m[1]), 0));
    } catch {
      // The thread ended between the listing and the read.
    }
  }
  return counts;
}

/** Wake-ups a second between two counts, over the threads alive at both: a thread that ended has
 *  stopped waking, and its count leaving the sum must not void the window. */
function wakeRate(before, after, ms) {
  if (before === null || after === null) return null;
  let sum = 0;
  for (const [task, count] of after) if (before.has(task)) sum += count - before.get(task);
  return (sum * 1000) / ms;
}

function childrenOf(pid) {
  try {
    const direct = readdirSync(`/proc/${pid}/task`).flatMap((task) =>
      readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number));
    return direct.flatMap((child) => [child, ...childrenOf(child)]);
  } catch {
    return [];
  }
}

const commandOf = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
  } catch {
    return '';
  }
};

async function idleAt(size, label) {
  console.log(`idle e2e, ${label}:`);
  const home = tempHome();
  const file = join(home.docs, 'idle.md');
  writeFileSync(file, documentOf(size));
  // The desktop's caret: a one-second blink that stops after three seconds without input.
  const BLINK = { periodMs: 1000, timeoutMs: 3000 };
  const gtkConfig = join(home.env.XDG_CONFIG_HOME, 'gtk-4.0');
  mkdirSync(gtkConfig, { recursive: true });
  writeFileSync(join(gtkConfig, 'settings.ini'),
    `[Settings]\ngtk-cursor-blink-time=${BLINK.periodMs}\ngtk-cursor-blink-timeout=${BLINK.timeoutMs / 1000}\n`);
  // The engine does work of its own in the seconds after the last input: a garbage collection or two
  // (a second of its helper threads waking hundreds of times), and its compiler threads ending. Those
  // are one-offs; what must not pass is a steady wake-up, such as one per display refresh (60 a second
  // and more), which shows in every window. So most of several short windows in a row must be quiet.
  const QUIET_WINDOW_MS = 2000;
  const QUIET_WINDOWS = 8;

  const page = `
    localStorage.setItem('scrivlane-last', ${JSON.stringify(file)});
    // A large preview is drawn in steps: it is done once no block has come for a second.
    const drawn = (article) => new Promise((resolve) => {
      let timer = setTimeout(resolve, 1000);
      new MutationObserver(() => {
        clearTimeout(timer);
        timer = setTimeout(resolve, 1000);
      }).observe(article, { childList: true });
    });
    window.addEventListener('DOMContentLoaded', async () => {
      try {
        const content = await until(() => document.querySelector('.cm-content'), 30000);
        await until(() => document.querySelectorAll('.md-block').length > 3, 30000);
        await drawn(document.querySelector('.preview article'));
        const calibrated = new Promise((resolve) => window.addEventListener('mousemove', (e) => {
          report({ step: 'calibrated', x: e.clientX, y: e.clientY }).then(resolve);
        }, { once: true }));
        report({ step: 'calibrate' });
        await calibrated;
        const box = content.getBoundingClientRect();
        report({ step: 'click', at: { x: box.left + 40, y: box.top + 10 } });
        await until(() => document.activeElement === content);
        const layer = document.querySelector('.cm-cursorLayer');
        let toggles = 0;
        new MutationObserver(() => toggles++).observe(layer, { attributes: true, attributeFilter: ['class'] });
        report({ step: 'type', text: 'idle ' });
        await until(() => content.textContent.includes('idle '));
        const asked = await window.__scrivlane.invoke('window_caret_blink', {});
        await sleep(${BLINK.timeoutMs} + 1000);
        const blinked = toggles;
        report({ step: 'quiet', asked, blinked, shown: !layer.classList.contains('cm-caret-off'),
                 animations: document.getAnimations().map((a) => a.constructor.name + ' ' + (a.animationName ?? a.transitionProperty ?? '')) });
        toggles = 0;
        await sleep(${QUIET_WINDOW_MS * QUIET_WINDOWS} + 500);
        const quietToggles = toggles;
        report({ step: 'type', text: 'again ' });
        await until(() => content.textContent.includes('again '));
        await sleep(${BLINK.periodMs} * 1.5);
        report({ step: 'woken', quietToggles, toggles, focused: document.activeElement === content });
      } catch (e) {
        report({ step: 'failed', message: String(e && e.stack || e) });
      }
      await finish();
    });
  `;

  const { check, conclude, ranThrough } = checklist();
  const pointer = pagePointer({ focus: true });
  let appPid = null;
  // Each process's wake-ups a second, one figure per window.
  const wakes = { window: [], web: [] };
  const result = await runApp({
    binary,
    home,
    pageScript: page,
    timeoutMs: 90000,
    onDisplay: pointer.onDisplay,
    onSpawn: (pid) => {
      appPid = pid;
      pointer.onSpawn(pid);
    },
    onLine: (line) => {
      if (pointer.handle(line) || line.step !== 'quiet') return;
      const web = childrenOf(appPid).find((pid) => commandOf(pid).endsWith('WebKitWebProcess'));
      const subjects = { window: appPid, web };
      const before = Object.fromEntries(Object.entries(subjects).map(([name, pid]) => [name, switches(pid)]));
      let windows = 0;
      const measure = setInterval(() => {
        for (const [name, pid] of Object.entries(subjects)) {
          const after = switches(pid);
          const rate = wakeRate(before[name], after, QUIET_WINDOW_MS);
          if (rate !== null) wakes[name].push(rate);
          before[name] = after;
        }
        if (++windows === QUIET_WINDOWS) clearInterval(measure);
      }, QUIET_WINDOW_MS);
    },
  });
  const by = ranThrough(result, home, `idle e2e, ${label}`);
  const quiet = by('quiet');
  const woken = by('woken');
  check(quiet?.asked?.periodMs === BLINK.periodMs && quiet?.asked?.timeoutMs === BLINK.timeoutMs && quiet?.asked?.blink === true,
        `the desktop's blink is what the page is told while its caret is held (${JSON.stringify(quiet?.asked)})`);
  check(quiet?.blinked >= 3, `the caret blinked until the time-out (${quiet?.blinked} changes)`);
  check(quiet?.shown === true, 'after the time-out the caret stands shown');
  check(quiet?.animations?.length === 0, `no animation runs in the idle page (${JSON.stringify(quiet?.animations)})`);
  check(woken?.quietToggles === 0, `the caret stayed still while idle (${woken?.quietToggles} changes)`);
  // A display refresh is 60 a second; an idle process wakes a few times at most.
  for (const name of ['window', 'web']) {
    const quiet = wakes[name].filter((rate) => rate < 15).length;
    check(wakes[name].length === QUIET_WINDOWS && quiet >= QUIET_WINDOWS / 2,
          `the ${name} process sleeps while idle (${quiet} of ${wakes[name].length} windows of ${QUIET_WINDOW_MS / 1000} s ` +
          `under 15 wake-ups a second: ${wakes[name].map((rate) => rate.toFixed(0)).join(', ')})`);
  }
  check(woken?.toggles >= 1 && woken?.focused, `typing brings the blink back (${woken?.toggles} changes)`);
  conclude(home, result.stderr);
}

await idleAt(10000, '10 KB');
await idleAt(1000000, '1 MB');
