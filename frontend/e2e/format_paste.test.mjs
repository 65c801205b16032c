// End-to-end in the real window, driven with xdotool at a person's pace: bold by key and from the
// format stack (and one undo taking back one command), HTML put on the X clipboard and pasted with
// Ctrl+V becoming Markdown in the editor, the preview and the file, the syntax guide opened from
// the settings and closed by Escape and by its button, and two settings that survive a restart.
// Usage: node e2e/format_paste.test.mjs <scrivlane binary> [--shots folder]
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, findBinary, holdClipboard, pagePointer, runApp, screenshot, tempHome } from './harness.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('format and paste e2e: no scrivlane binary given or built');
  process.exit(1);
}
const shotsAt = process.argv.indexOf('--shots');
const shots = shotsAt > 0 ? process.argv[shotsAt + 1] : process.env.SCRIVLANE_E2E_SHOTS;

const PASTED_HTML =
  '<meta charset="utf-8"><h2 style="color: rgb(20, 20, 20);">Pasted heading</h2><p>Some <b>bold</b> and <a href="https://example.org/">a link</a>.</p>' +
  '<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>' +
  '<pre><code class="language-js">let x = 1 &lt; 2;</code></pre>';
const PASTED_MARKDOWN = ['## Pasted heading', '', 'Some **bold** and [a link](https://example.org/).', '', '| a | b |', '| --- | --- |', '| 1 | 2 |', '', '```js', 'let x = 1 < 2;', '```'];

// The page asks for pointer and key actions and waits for what they do; it gives positions in its
// own coordinates, which the first pointer move ties to the screen.
const prelude = `
  let pointer = null;
  window.addEventListener('mousemove', (e) => (pointer = { x: e.clientX, y: e.clientY }));
  const $ = (sel) => document.querySelector(sel);
  const centre = (sel) => { const r = $(sel).getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; };
  const text = () => [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n');
  const ask = async (line, ms = 250) => { await report(line); await sleep(ms); };
  const click = (sel) => ask({ step: 'click', at: centre(sel) }, 400);
  const keys = (...k) => ask({ step: 'keys', keys: k });
  // Frames reach the X screen a moment after the page draws them.
  const shot = async (name) => { await sleep(1200); await ask({ step: 'shot', name }, 100); };
  const calibrate = async () => { await report({ step: 'calibrate' }); await until(() => pointer); await report({ step: 'calibrated', ...pointer }); await sleep(200); };
`;

const firstRun = `${prelude}
  // What reached the page, for when the paste goes wrong.
  let pasteTypes = null;
  document.addEventListener('paste', (e) => {
    pasteTypes = [...(e.clipboardData?.types ?? [])];
    report({ step: 'paste-event', types: pasteTypes, text: e.clipboardData?.getData('text/plain') ?? null });
  }, true);
  window.addEventListener('unhandledrejection', (e) => report({ step: 'rejection', message: String(e.reason) }));
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      const content = await until(() => $('.cm-content'), 60000);
      await until(() => $('.md-block'), 60000);
      await sleep(800);
      await calibrate();
      const r = content.getBoundingClientRect();
      await ask({ step: 'click', at: { x: r.left + 30, y: r.top + 10 } }, 400);
      await until(() => content.contains(document.activeElement));
      await keys('ctrl+a');
      await ask({ step: 'type', text: 'plain words' });
      await until(() => text() === 'plain words');
      await keys('ctrl+shift+Left');
      await keys('ctrl+b');
      await until(() => text() === 'plain **words**').catch(() => null);
      report({ step: 'bold-key', text: text() });
      await keys('Home');
      await keys('ctrl+shift+Right');
      await ask({ step: 'move', at: centre('.fmt-edge') }, 300);
      await until(() => $('.fmt-stack.show'));
      await ask({ step: 'move', at: centre('.fmt-bold') }, 300);
      await shot('format-stack');
      await click('.fmt-bold');
      await until(() => text() === '**plain** **words**').catch(() => null);
      await until(() => document.querySelectorAll('.pane-preview strong').length === 2).catch(() => null);
      report({ step: 'bold-toolbar', text: text(), strong: [...document.querySelectorAll('.pane-preview strong')].map((s) => s.textContent) });
      await keys('ctrl+z');
      await until(() => text() === 'plain **words**').catch(() => null);
      report({ step: 'undo', text: text() });
      await keys('ctrl+End', 'Return', 'Return');
      // The window learns of a new clipboard owner a moment later; a paste that found it empty is
      // tried again, as a person would.
      // The window may learn of the new clipboard owner after the keys: a paste that found the
      // clipboard empty is tried again, as a person would.
      let attempts = 0;
      let pasteWait = 0;
      for (; attempts < 3; attempts++) {
        pasteTypes = null;
        await ask({ step: 'clip' }, 1500);
        const pressed = performance.now();
        await keys('ctrl+v');
        await until(() => pasteTypes, 30000).catch(() => null);
        pasteWait = Math.round(performance.now() - pressed);
        if (pasteTypes && pasteTypes.includes('text/html')) break;
      }
      await until(() => text().includes('let x = 1 < 2;'), 30000).catch(() => null);
      await until(() => $('.pane-preview table') && $('.pane-preview pre code')).catch(() => null);
      await sleep(300);
      report({ step: 'pasted', attempts, pasteWait, text: text(), h2: $('.pane-preview h2')?.textContent ?? null,
        cells: [...document.querySelectorAll('.pane-preview td, .pane-preview th')].map((c) => c.textContent),
        link: $('.pane-preview a')?.getAttribute('href') ?? null, code: $('.pane-preview pre code')?.textContent ?? null });
      await shot('paste');
      await click('.rail-btn[data-action="settings"]');
      await until(() => $('.sys-pop.open'));
      await shot('settings');
      await click('.foot-syntax');
      await until(() => $('.syn-modal'));
      await sleep(300);
      await shot('syntax-guide');
      await keys('Escape');
      await until(() => !$('.syn-scrim')).catch(() => null);
      report({ step: 'guide-escape', open: !!$('.syn-scrim') });
      await click('.rail-btn[data-action="settings"]');
      await until(() => $('.sys-pop.open'));
      await click('.foot-syntax');
      await until(() => $('.syn-modal'));
      await click('.syn-close');
      await until(() => !$('.syn-scrim')).catch(() => null);
      report({ step: 'guide-button', open: !!$('.syn-scrim') });
      await click('.rail-btn[data-action="settings"]');
      await until(() => $('.sys-pop.open'));
      await click('.sys-pop .sw[title="行号"]');
      await click('.sys-pop .fmt-mode');
      await until(() => localStorage.getItem('scrivlane-fmtMode') === '"bubble"').catch(() => null);
      report({ step: 'changed', lineNums: localStorage.getItem('scrivlane-lineNums'), fmtMode: localStorage.getItem('scrivlane-fmtMode') });
      // The paste is saved 800 ms after the last change.
      await sleep(1500);
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
    }
    await finish();
  });
`;

const secondRun = `
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      await until(() => document.querySelector('.cm-content'), 60000);
      await sleep(500);
      report({ step: 'restarted', numbersShown: !document.querySelector('.editor-pane.num-off'), stack: !!document.querySelector('.fmt-stack'),
        mode: document.querySelector('.sys-pop .fmt-mode')?.textContent ?? null });
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
    }
    await finish();
  });
`;

const { check, conclude, ranThrough } = checklist();
// Shows what a failed comparison saw, invisible characters included.
const escaped = (v) => JSON.stringify(v).replace(/[^\x20-\x7e]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
const home = tempHome();

const pointer = pagePointer({ typeDelayMs: 90, focus: true });
const onLine = (line) => {
  if (pointer.handle(line)) return;
  const display = pointer.target.display;
  switch (line.step) {
    case 'clip': {
      // It ends with the display. (Asking it for its targets here would hold up the window's own
      // read of the clipboard for seconds.)
      holdClipboard(display, 'text/html', PASTED_HTML);
      break;
    }
    case 'shot':
      if (shots) writeFileSync(join(shots, `format-paste-${line.name}.png`), screenshot(display));
      break;
  }
};

const env = shots ? { GSK_RENDERER: 'cairo' } : {};
const first = await runApp({ binary, home, pageScript: firstRun, env, timeoutMs: 90000, onLine, onDisplay: pointer.onDisplay, onSpawn: pointer.onSpawn });
const by = ranThrough(first, home, 'format and paste e2e');
check(by('bold-key')?.text === 'plain **words**', `Ctrl+B bolds the selected word (${JSON.stringify(by('bold-key')?.text)})`);
check(by('bold-toolbar')?.text === '**plain** **words**', `the stack's bold button bolds the selection (${JSON.stringify(by('bold-toolbar')?.text)})`);
check(JSON.stringify(by('bold-toolbar')?.strong) === '["plain","words"]', `the preview shows both in bold (${JSON.stringify(by('bold-toolbar')?.strong)})`);
check(by('undo')?.text === 'plain **words**', `one undo takes back exactly the toolbar's bold (${JSON.stringify(by('undo')?.text)})`);
const pasted = by('pasted');
check(pasted?.text === ['plain **words**', '', ...PASTED_MARKDOWN].join('\n'),
      `the pasted HTML is Markdown in the editor (${escaped(pasted?.text)}; ${first.lines.filter((l) => l.step === 'paste-event').length} paste events, ${pasted?.attempts} retries, the last after ${pasted?.pasteWait} ms; flavours ${JSON.stringify(by('paste-event')?.types)}${by('rejection') ? '; ' + by('rejection').message : ''})`);
check(pasted?.h2 === 'Pasted heading' && pasted?.link === 'https://example.org/' && pasted?.code?.trim() === 'let x = 1 < 2;', `the preview draws its heading, link and code (${JSON.stringify(pasted)})`);
check(JSON.stringify(pasted?.cells) === '["a","b","1","2"]', `the preview draws its table (${JSON.stringify(pasted?.cells)})`);
check(by('guide-escape')?.open === false, 'Escape closes the syntax guide');
check(by('guide-button')?.open === false, 'the close button closes the syntax guide');
check(by('changed')?.lineNums === 'true' && by('changed')?.fmtMode === '"bubble"', `the settings store line numbers and the bubble (${JSON.stringify(by('changed'))})`);
const notes = join(home.env.HOME, 'Documents/scrivlane');
const saved = readdirSync(notes).filter((f) => f.endsWith('.md')).map((f) => readFileSync(join(notes, f), 'utf8'));
check(saved.some((t) => t === ['plain **words**', '', ...PASTED_MARKDOWN].join('\n')), `the file on disk holds the Markdown, no HTML (${escaped(saved)})`);

const second = await runApp({ binary, home, pageScript: secondRun, timeoutMs: 60000 });
const again = second.lines.find((l) => l.step === 'restarted');
check(!second.timedOut && second.code === 0, `the second run closed cleanly (code ${second.code})`);
check(again?.numbersShown === true && again?.stack === false && again?.mode === '选区气泡', `after a restart: line numbers on, the bubble in place of the stack (${JSON.stringify(again)})`);
conclude(home, first.stderr);
