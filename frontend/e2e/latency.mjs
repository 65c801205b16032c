// Keystroke-to-preview latency in the real window: from just before the editor takes a
// typed character to the preview block's DOM showing it, on 10 KB, 100 KB and 1 MB documents.
// Usage: node e2e/latency.mjs <scrivlane binary> [--keys N] [--gap MS] [--sizes 10,100,1000] [--phases]
//        [--key-limit MS] [--screenshot out.png] [--at first|middle]
// The keys go to the end of the first paragraph, or with --at middle to the end of the paragraph at the
// document's middle line. --phases prints per key: the input handled, the edit posted to the native side,
// its event received, the preview's DOM changed (ms from the key); and the page's callbacks per key (the
// editor reads typed text in a mutation observer and updates its view there, after the key's own task).
// Sizes are in KB; the gap is the pause between keystrokes; a keystroke whose character is not in
// the preview within the key limit (default 10 s) ends that size's run, and so does the whole
// run's limit: a minute to start plus the key limit and the gap per keystroke.
import { writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { SKIP, findBinary, howItEnded, runApp, tempHome } from './harness.mjs';
import { documentOf } from './sample_document.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const binary = findBinary(args[0]);
const keys = Number(opt('--keys', '60'));
const gap = Number(opt('--gap', '40'));
const sizes = opt('--sizes', '10,100,1000').split(',').map(Number);
const keyLimit = Number(opt('--key-limit', '10000'));
const shot = opt('--screenshot', null);
const at = opt('--at', 'first');
const START_MS = 60000;
if (!binary) {
  console.error('latency: no scrivlane binary');
  process.exit(1);
}

const page = (n) => `
  // Time spent in the page's callbacks, by kind.
  const spent = {};
  const timed = (kind, callback) => function () {
    const started = performance.now();
    try {
      return callback.apply(this, arguments);
    } finally {
      spent[kind] = (spent[kind] || 0) + performance.now() - started;
    }
  };
  const frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => frame(timed('animation frames', callback));
  const timeout = window.setTimeout.bind(window);
  window.setTimeout = (callback, ...rest) => timeout(typeof callback === 'function' ? timed('timers', callback) : callback, ...rest);
  const Observer = window.MutationObserver;
  window.MutationObserver = class extends Observer {
    constructor(callback) {
      super(timed('mutation observers', callback));
    }
  };
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      await until(() => document.querySelectorAll('.md-block').length > 0 && document.querySelector('.cm-content'), ${START_MS});
      await sleep(1500);
      const article = document.querySelector('.preview article');
      const content = document.querySelector('.cm-content');
      content.focus();
      let tail = 'happens.';
      let blockOf = () => article.querySelector('.md-block:nth-child(2)');
      if (${JSON.stringify(at)} === 'middle') {
        // The rest of a large document's blocks come after its first screen.
        await sleep(4000);
        const view = content.cmTile.root.view;
        let n = Math.floor(view.state.doc.lines / 2);
        while (!view.state.doc.line(n).text.startsWith('Paragraph')) n++;
        const line = view.state.doc.line(n);
        tail = line.text.slice(-12);
        view.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
        blockOf = (node) => (node.nodeType === 1 ? node : node.parentElement)?.closest('.md-block');
        await sleep(1500);
      } else {
        const line = content.querySelector('.cm-line:nth-child(3)');
        const range = document.createRange();
        range.selectNodeContents(line);
        range.collapse(false);
        getSelection().removeAllRanges();
        getSelection().addRange(range);
      }
      await sleep(100);
      let postedAt = 0;
      const handler = window.webkit.messageHandlers.scrivlane;
      const post = handler.postMessage.bind(handler);
      handler.postMessage = (message) => {
        if (message[0] === 'doc_edit') postedAt = performance.now();
        return post(message);
      };
      for (const kind of Object.keys(spent)) delete spent[kind];
      const times = [];
      const phases = [];
      let eventAt = 0;
      window.__scrivlane.listen('scrivlane://blocks-updated', () => { eventAt = performance.now(); });
      let typed = '';
      for (let i = 0; i < ${n}; i++) {
        typed += 'x';
        const want = tail + typed;
        const seen = new Promise((resolve, reject) => {
          const mo = new Observer((records) => {
            if (records.some((r) => [r.target, ...r.addedNodes].some((node) => blockOf(node)?.textContent.includes(want)))) {
              mo.disconnect();
              resolve(performance.now());
            }
          });
          mo.observe(article, { subtree: true, childList: true, characterData: true });
          setTimeout(() => { mo.disconnect(); reject(new Error('keystroke ' + (i + 1) + ' was not in the preview within ${keyLimit} ms')); }, ${keyLimit});
        });
        const t0 = performance.now();
        document.execCommand('insertText', false, 'x');
        const t1 = performance.now();
        const done = await seen;
        times.push(done - t0);
        phases.push([t1 - t0, postedAt - t0, eventAt - t0, done - t0]);
        await sleep(${gap});
      }
      const perKey = Object.fromEntries(Object.entries(spent).map(([kind, ms]) => [kind, +(ms / ${n}).toFixed(1)]));
      report({ step: 'times', times, phases, perKey });
      ${shot ? "await sleep(1200); report({ step: 'shoot' }); await sleep(1500);" : ''}
    } catch (e) {
      report({ step: 'failed', message: e instanceof Error ? e.message : String(e) });
    }
    await finish();
  });
`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

const results = [];
for (const kb of sizes) {
  const label = kb >= 1000 ? `${kb / 1000} MB` : `${kb} KB`;
  const bytes = kb * 1000;
  const home = tempHome();
  const file = join(home.docs, 'latency.md');
  writeFileSync(file, documentOf(bytes));
  const lastSize = kb === sizes[sizes.length - 1];
  let display = '';
  const run = await runApp({
    binary,
    home,
    pageScript: `localStorage.setItem('scrivlane-last', ${JSON.stringify(file)});` + page(keys),
    timeoutMs: START_MS + keys * (keyLimit + gap),
    onDisplay: (d) => (display = d),
    onLine: (l) => {
      if (l.step === 'shoot' && shot && lastSize) {
        const xwd = execFileSync('xwd', ['-root', '-silent', '-display', display], { maxBuffer: 1 << 26 });
        writeFileSync(shot, execFileSync('convert', ['xwd:-', 'png:-'], { input: xwd, maxBuffer: 1 << 26 }));
      }
    },
  });
  if (run.skipped) {
    console.log('latency: Xvfb cannot start');
    process.exit(SKIP);
  }
  const times = run.lines.find((l) => l.step === 'times')?.times;
  const failed = run.lines.find((l) => l.step === 'failed' || l.step === 'page-error');
  if (!times) {
    console.log(`${label}: no figures: ${failed?.message ?? howItEnded(run)}`);
    console.log(run.stderr.split('\n').slice(-20).join('\n'));
  } else {
    const row = { size: label, keys: times.length, median: +median(times).toFixed(2), p90: +pct(times, 0.9).toFixed(2), max: +Math.max(...times).toFixed(2) };
    results.push(row);
    console.log(JSON.stringify(row));
    if (args.includes('--phases')) {
      const line = run.lines.find((l) => l.step === 'times');
      console.log(JSON.stringify(line.phases.map((p) => p.map((x) => Math.round(x)))));
      console.log('page callbacks per key, ms:', JSON.stringify(line.perKey));
    }
  }
  home.cleanup();
}
