// Keystroke-to-preview latency in the real window: from just before the editor takes a
// typed character to the preview block's DOM showing it, on 10 KB, 100 KB and 1 MB documents.
// Usage: node e2e/latency.mjs <scrivlane binary> [--keys N] [--screenshot out.png]
import { writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { SKIP, findBinary, runApp, startXvfb, tempHome } from './harness.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const binary = findBinary(args[0]);
const keys = Number(opt('--keys', '60'));
const shot = opt('--screenshot', null);
if (!binary) {
  console.error('latency: no scrivlane binary');
  process.exit(1);
}
const xvfb = await startXvfb();
if (!xvfb) {
  console.log('latency: Xvfb cannot start');
  process.exit(SKIP);
}

/** A document of about `bytes` bytes: headings, paragraphs, lists, code and some math. */
function documentOf(bytes) {
  const parts = ['# Latency\n\nThe first paragraph, where typing happens.\n'];
  let size = parts[0].length;
  for (let i = 0; size < bytes; i++) {
    const chunk =
      i % 7 === 0
        ? `## Section ${i}\n`
        : i % 7 === 3
          ? '```js\nconst x = ' + i + ';\nconsole.log(x * 2);\n```\n'
          : i % 7 === 5
            ? `- item ${i} with **bold** and \`code\`\n- another item, $x_${i % 10}$\n`
            : `Paragraph ${i}: 这是一段中文文字，用来模拟真实的笔记内容。Some English words follow to make the line long enough to wrap.\n`;
    parts.push(chunk + '\n');
    size += Buffer.byteLength(chunk) + 1;
  }
  return parts.join('');
}

const page = (n) => `
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      await until(() => document.querySelectorAll('.md-block').length > 0 && document.querySelector('.cm-content'), 60000);
      await sleep(1500);
      const article = document.querySelector('.preview article');
      const content = document.querySelector('.cm-content');
      content.focus();
      const line = content.querySelector('.cm-line:nth-child(3)');
      const range = document.createRange();
      range.selectNodeContents(line);
      range.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      await sleep(100);
      const times = [];
      let typed = '';
      for (let i = 0; i < ${n}; i++) {
        typed += 'x';
        const want = 'happens.' + typed;
        const seen = new Promise((resolve) => {
          const mo = new MutationObserver(() => {
            const block = article.querySelector('.md-block:nth-child(2)');
            if (block && block.textContent.includes(want)) { mo.disconnect(); resolve(performance.now()); }
          });
          mo.observe(article, { subtree: true, childList: true, characterData: true });
        });
        const t0 = performance.now();
        document.execCommand('insertText', false, 'x');
        times.push((await seen) - t0);
        await sleep(40);
      }
      report({ step: 'times', times });
      ${shot ? "await sleep(1200); report({ step: 'shoot' }); await sleep(1500);" : ''}
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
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
for (const [label, bytes] of [['10 KB', 10_000], ['100 KB', 100_000], ['1 MB', 1_000_000]]) {
  const home = tempHome();
  const file = join(home.docs, 'latency.md');
  writeFileSync(file, documentOf(bytes));
  const lastSize = label === '1 MB';
  const run = await runApp({
    binary,
    display: xvfb.display,
    home,
    pageScript: `localStorage.setItem('scrivlane-last', ${JSON.stringify(file)});` + page(keys),
    timeoutMs: 180000,
    onLine: (l) => {
      if (l.step === 'shoot' && shot && lastSize) {
        const xwd = execFileSync('xwd', ['-root', '-silent', '-display', xvfb.display]);
        writeFileSync(shot, execFileSync('convert', ['xwd:-', 'png:-'], { input: xwd }));
      }
    },
  });
  const times = run.lines.find((l) => l.step === 'times')?.times;
  const failed = run.lines.find((l) => l.step === 'failed' || l.step === 'page-error');
  if (!times) {
    console.log(`${label}: no figures (${failed?.message ?? 'code ' + run.code})`);
    console.log(run.stderr.split('\n').slice(-20).join('\n'));
  } else {
    const row = { size: label, keys: times.length, median: +median(times).toFixed(2), p90: +pct(times, 0.9).toFixed(2), max: +Math.max(...times).toFixed(2) };
    results.push(row);
    console.log(JSON.stringify(row));
  }
  home.cleanup();
}
xvfb.stop();
