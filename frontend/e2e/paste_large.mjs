// Measures a paste of about 1 MB of web HTML in the real window: how long until the Markdown is in
// the editor, the longest gap between the page's frames meanwhile, and whether the page said it
// was converting. Typing goes on during the conversion; the keys typed must land before the paste.
// Usage: node e2e/paste_large.mjs <scrivlane binary> [--screenshot out.png]
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { SKIP, findBinary, holdClipboard, runApp, screenshot, tempHome } from './harness.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('paste_large: no scrivlane binary given or built');
  process.exit(1);
}
const shotAt = process.argv.indexOf('--screenshot');
const shot = shotAt > 0 ? process.argv[shotAt + 1] : null;

const article = readFileSync(new URL('../tests/fixtures/paste/web-article.html', import.meta.url), 'utf8');
const html = article.repeat(Math.ceil((1 << 20) / article.length));

const page = `
  const text = () => document.querySelector('.cm-content').textContent;
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      const content = await until(() => document.querySelector('.cm-content'), 60000);
      await until(() => document.querySelector('.md-block'), 60000);
      await sleep(500);
      const r = content.getBoundingClientRect();
      report({ step: 'focus', x: r.left + 30, y: r.top + 10 });
      await until(() => content.contains(document.activeElement));
      report({ step: 'paste' });
      await until(() => text().includes('Shipping a text editor'), 1000).catch(() => null);
      let gap = 0;
      let last = performance.now();
      let chip = false;
      let running = true;
      const started = performance.now();
      const tick = (t) => { gap = Math.max(gap, t - last); last = t; chip ||= !!document.querySelector('.paste-chip'); if (running) requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
      report({ step: 'type' });
      await until(() => text().includes('Flame graph of one keystroke'), 60000);
      running = false;
      const landed = Math.round(performance.now() - started);
      await sleep(300);
      report({ step: 'done', landed, gap: Math.round(gap), chip, typedFirst: text().indexOf('zz') >= 0 && text().indexOf('zz') < text().indexOf('Shipping') });
      await sleep(500);
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
    }
    await finish();
  });
`;

const home = tempHome();
let display = null;
let pid = null;
const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
let win = null;
const result = await runApp({
  binary,
  home,
  pageScript: page,
  timeoutMs: 120000,
  onDisplay: (d) => (display = d),
  onSpawn: (p) => (pid = p),
  onLine: (line) => {
    if (line.step === 'focus') {
      win = xdo('search', '--sync', '--onlyvisible', '--pid', String(pid)).trim().split('\n')[0];
      xdo('windowfocus', '--sync', win);
      const g = Object.fromEntries(xdo('getwindowgeometry', '--shell', win).trim().split('\n').map((l) => l.split('=')));
      // The page fills the window below its header bar; close enough for a click into the text.
      xdo('mousemove', '--sync', String(Number(g.X) + Math.round(line.x)), String(Number(g.Y) + 60 + Math.round(line.y)), 'click', '1');
      xdo('key', 'ctrl+a', 'BackSpace');
    } else if (line.step === 'paste') {
      holdClipboard(display, 'text/html', html);
      setTimeout(() => xdo('key', 'ctrl+v'), 500);
    } else if (line.step === 'type') {
      xdo('type', '--delay', '80', 'zz');
      if (shot) writeFileSync(shot, screenshot(display));
    }
  },
});
home.cleanup();
if (result.skipped) process.exit(SKIP);
const done = result.lines.find((l) => l.step === 'done');
const failed = result.lines.find((l) => l.step === 'failed');
if (!done) {
  console.log(failed?.message ?? result.stderr.split('\n').slice(-20).join('\n'));
  process.exit(1);
}
console.log(`pasted ${(html.length / 1048576).toFixed(2)} MB of HTML: Markdown in the editor after ${done.landed} ms; longest frame gap ${done.gap} ms; converting shown: ${done.chip}; keys typed meanwhile landed first: ${done.typedFirst}`);
