// The figure for a large workspace: the window opened on 2,000 notes in 100 folders against an
// empty workspace, runs alternated in one session. Per run: time from launch to a usable tree (its
// rows drawn from the full listing), and, while typing into the editor at a person's pace with
// xdotool, each keystroke's time to the next frame and the frame intervals.
// Usage: node e2e/tree_figure.mjs <scrivlane binary> [--runs N] [--keys N]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { findBinary, tempHome } from './harness.mjs';
import { pageActions, runDriven } from './user_driver.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('tree figure: no scrivlane binary given or built');
  process.exit(1);
}
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const RUNS = arg('--runs', 3);
const KEYS = arg('--keys', 60);

function workspace(large) {
  const home = tempHome();
  const ws = join(home.docs, 'scrivlane');
  mkdirSync(ws, { recursive: true });
  if (large) {
    for (let f = 0; f < 100; f++) {
      const dir = join(ws, `Folder ${String(f).padStart(3, '0')}`);
      mkdirSync(dir);
      for (let n = 0; n < 20; n++) writeFileSync(join(dir, `Note ${n}.md`), `# Note ${f}.${n}\n\nSome text.\n`);
    }
  }
  return home;
}

const page = `
  ${pageActions}
  const gaps = [];
  const frames = [];
  let pending = [];
  window.addEventListener('keydown', () => pending.push(performance.now()), true);
  const loop = (t) => {
    const now = performance.now();
    for (const k of pending) gaps.push(now - k);
    pending = [];
    frames.push(t);
    requestAnimationFrame(loop);
  };
  let stage = 'tree';
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      await until(() => document.querySelector('.t-row'), 60000);
      report({ step: 'tree', at: performance.now(), rows: document.querySelectorAll('.t-row').length });
      stage = 'editor';
      const content = await until(() => document.querySelector('.cm-content .cm-line'), 30000);
      await sleep(1500);
      stage = 'focus';
      click(content);
      await until(() => document.querySelector('.cm-content').contains(document.activeElement));
      act({ act: 'key', keys: ['ctrl+End', 'Return'] });
      await sleep(800);
      stage = 'typing';
      pending = [];
      let sidebarChanges = 0;
      new MutationObserver((list) => (sidebarChanges += list.length)).observe(document.querySelector('.sidebar'), { subtree: true, childList: true, attributes: true, characterData: true });
      requestAnimationFrame(loop);
      act({ act: 'type', text: ${JSON.stringify('typing a line while the tree is shown. '.repeat(4).slice(0, KEYS))} });
      await until(() => gaps.length >= ${KEYS}, 60000);
      await sleep(500);
      const intervals = frames.slice(1).map((t, i) => t - frames[i]);
      report({ step: 'typed', gaps, intervals, sidebarChanges, drawnRows: document.querySelectorAll('.t-row').length });
    } catch (e) {
      report({ step: 'failed', message: stage + ': ' + String(e && e.message || e) + ' keys seen ' + gaps.length });
    }
    await finish();
  });
`;

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(p * s.length))] : NaN;
};
const results = { large: [], empty: [] };
for (let i = 0; i < RUNS * 2; i++) {
  const kind = i % 2 === 0 ? 'large' : 'empty';
  const home = workspace(kind === 'large');
  let spawned = 0;
  let treeWall = NaN;
  const run = await runDriven({
    binary,
    home,
    pageScript: page,
    timeoutMs: 120000,
    onSpawn: () => (spawned = performance.now()),
    onLine: (l) => {
      if (l.step === 'tree') treeWall = performance.now() - spawned;
    },
  }).catch((e) => ({ lines: [{ step: 'failed', message: String(e) }] }));
  const by = (s) => run.lines.find((l) => l.step === s);
  const failed = by('failed');
  if (failed || !by('typed')) {
    console.log(`${kind}: run failed ${failed?.message ?? ''}`);
    home.cleanup();
    continue;
  }
  const typed = by('typed');
  const r = {
    treeMs: by('tree').at,
    launchToTreeMs: treeWall,
    rows: by('tree').rows,
    drawnRows: typed.drawnRows,
    sidebarChanges: typed.sidebarChanges,
    gapMedian: pct(typed.gaps, 0.5),
    gapP90: pct(typed.gaps, 0.9),
    frameMedian: pct(typed.intervals, 0.5),
    frameP90: pct(typed.intervals, 0.9),
  };
  results[kind].push(r);
  console.log(kind, JSON.stringify(r, (k, v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v)));
  home.cleanup();
}
const med = (xs) => pct(xs, 0.5);
for (const kind of ['large', 'empty']) {
  const rs = results[kind];
  if (!rs.length) continue;
  const f = (k) => med(rs.map((r) => r[k])).toFixed(1);
  console.log(`${kind}: runs ${rs.length}; tree usable ${f('launchToTreeMs')} ms after launch (${f('treeMs')} after page start); key→frame median ${f('gapMedian')} p90 ${f('gapP90')} ms; frame interval median ${f('frameMedian')} p90 ${f('frameP90')} ms; rows drawn ${f('drawnRows')}; changes to the sidebar's DOM while typing ${f('sidebarChanges')}`);
}
