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
/** Voluntary and forced context switches of every thread of `pid`, or null once it is gone. */
function switches(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).reduce((sum, task) => {
      const status = readFileSync(`/proc/${pid}/task/${task}/status`, 'utf8');
      return sum + [...status.matchAll(/ctxt_switches:\s+(\d+)/g)].reduce((s, m) => s + Number(m[1]), 0);
    }, 0);
  } catch {
    return null;
  }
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
  const QUIET_WINDOW_MS = 3000;
  // The engine does some work of its own a few seconds after the last input (collecting garbage,
  // ending helper threads); on a loaded machine that can fall into one window. Idle means the
  // process goes quiet, so the quietest of a few windows in a row counts.
  const QUIET_WINDOWS = 3;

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
  const wakes = {};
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
          // A thread that ended takes its count with it: such a window proves nothing.
          const rate = before[name] === null || after === null ? null : ((after - before[name]) * 1000) / QUIET_WINDOW_MS;
          if (rate !== null && rate >= 0 && (wakes[name] === undefined || wakes[name] === null || rate < wakes[name])) wakes[name] = rate;
          else if (wakes[name] === undefined) wakes[name] = null;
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
    check(wakes[name] !== undefined && wakes[name] !== null && wakes[name] < 15,
          `the ${name} process sleeps while idle (${wakes[name]?.toFixed(1)} wake-ups a second)`);
  }
  check(woken?.toggles >= 1 && woken?.focused, `typing brings the blink back (${woken?.toggles} changes)`);
  conclude(home, result.stderr);
}

await idleAt(10000, '10 KB');
await idleAt(1000000, '1 MB');
