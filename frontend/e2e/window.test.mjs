// End-to-end in the real window: typing reaches the preview and, about 800 ms later, the
// file; CRLF line breaks survive; math typesets; a document's scripts never run; the five reading fonts
// and the preview styles' Chinese faces are fonts this machine has, and the five look different.
// Usage: node e2e/window.test.mjs <path to the scrivlane binary>
import { readFileSync, writeFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, findBinary, runApp, tempHome } from './harness.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('window e2e: no scrivlane binary given or built');
  process.exit(1);
}
const home = tempHome();
const file = join(home.docs, 'crlf.md');
const original = [
  '# Title',
  '',
  'Inline $x_1$ and $a*b*c$ and $y_2$; prices $5 and $6 stay text.',
  '',
  '<script>window.__docScript = 1</script>',
  '',
  '<img src="nope.png" onerror="window.__docScript = 2">',
  '',
  '[run](javascript:window.__docScript=3)',
  '',
  'A long line: ' + 'word '.repeat(60).trim(),
  '',
].join('\r\n');
writeFileSync(file, original);

const page = `
  localStorage.setItem('scrivlane-last', ${JSON.stringify(file)});
  localStorage.setItem('scrivlane-lineNums', 'true');
  localStorage.setItem('scrivlane-lineWrap', 'false');
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      await until(() => document.querySelectorAll('.md-block').length >= 4 && document.querySelector('.cm-content'));
      await until(() => document.querySelector('.md-block .katex'));
      const formulas = [...document.querySelectorAll('.md-block annotation')].map((a) => a.textContent);
      document.querySelector('.md-block a[href^="javascript"]')?.click();
      // Whatever the renderer lets through, the preview itself must not run it.
      const kept = [...document.querySelectorAll('.md-block')].map((el, i) => ({
        id: Number(el.dataset.blockId), start: 0, end: 0, line: i + 1, html: null }));
      window.__scrivlane.__emit('scrivlane://blocks-updated', { path: ${JSON.stringify(file)}, full: false, blocks: [...kept,
        { id: 987654321, start: 0, end: 0, line: 99, html: '<p><img src="nope.png" onerror="window.__docScript = 4"><script>window.__docScript = 5<\/script><svg onload="window.__docScript = 6"></svg></p>' }] });
      await until(() => document.querySelector('[data-block-id="987654321"] img'));
      await sleep(500);
      // Without soft wrap, a long line scrolled sideways passes under the line numbers: something
      // opaque must lie between a number and the text, or the two are drawn over each other.
      const scroller = document.querySelector('.cm-scroller');
      scroller.scrollLeft = scroller.scrollWidth;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const longLine = [...document.querySelectorAll('.cm-line')].findIndex((l) => l.textContent.startsWith('A long line'));
      const number = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')].find((g) => g.textContent === String(longLine + 1));
      const box = number.getBoundingClientRect();
      // On the number, and between the pane's edge and the numbers.
      const spots = [box.left + box.width / 2, scroller.getBoundingClientRect().left + 4].map((x) => {
        const stack = document.elementsFromPoint(x, box.top + box.height / 2);
        const opaque = stack.findIndex((el) => !['transparent', 'rgba(0, 0, 0, 0)'].includes(getComputedStyle(el).backgroundColor));
        const text = stack.findIndex((el) => el.closest('.cm-content'));
        return text >= 0 && (opaque < 0 || text < opaque);
      });
      report({ step: 'gutter', scrolled: scroller.scrollLeft, textShows: spots });
      report({ step: 'loaded', formulas, docScript: window.__docScript ?? null,
               rawScriptInPreview: !!document.querySelector('.md-block script'),
               paraText: document.querySelectorAll('.md-block')[1].textContent });

      // A family is installed when text in it draws the same whatever generic family follows it.
      const draw = (font) => {
        const canvas = document.createElement('canvas');
        canvas.width = 360; canvas.height = 40;
        const g = canvas.getContext('2d');
        g.font = '24px ' + font;
        g.fillText('永和九年 Writing 写作', 4, 30);
        return canvas.toDataURL();
      };
      const installed = (family) => draw(family + ', monospace') === draw(family + ', serif');
      const firstFamily = (stack) => stack.split(',')[0].trim();
      const fontButton = document.querySelector('button[title^="阅读字体"]');
      const readingFonts = [];
      for (let i = 0; i < 5; i++) {
        const stack = getComputedStyle(document.querySelector('.cm-content')).fontFamily;
        readingFonts.push({ first: firstFamily(stack), installed: installed(firstFamily(stack)), look: draw(stack) });
        fontButton.click();
        await sleep(50);
      }
      const macChinese = /PingFang|Songti|Kaiti|Yuanti|Noto Sans SC/;
      const styleRules = () => [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
        .filter((rule) => /\.pv-[a-z]+$/.test(rule.selectorText ?? ''));
      // The preview styles' sheet comes with the first style other than the classic one.
      document.querySelector('.pv-style-btn').click();
      await until(() => document.querySelector('.group-head'));
      if (!document.querySelector('.pv-style-item:not(.active)')) document.querySelector('.group-head').click();
      await until(() => document.querySelector('.pv-style-item:not(.active)'));
      document.querySelector('.pv-style-item:not(.active)').click();
      await until(() => styleRules().length > 0);
      const previewStacks = styleRules().filter((rule) => macChinese.test(rule.style?.fontFamily ?? ''))
        .map((rule) => ({ style: rule.selectorText, first: firstFamily(rule.style.fontFamily), installed: installed(firstFamily(rule.style.fontFamily)) }));
      report({ step: 'fonts', reading: readingFonts.map(({ first, installed }) => ({ first, installed })),
               looks: new Set(readingFonts.map((f) => f.look)).size, previewStacks });

      const article = document.querySelector('.preview article');
      const updated = new Promise((resolve) => {
        const mo = new MutationObserver(() => {
          if (article.textContent.includes('Typed here')) { mo.disconnect(); resolve(); }
        });
        mo.observe(article, { subtree: true, childList: true, characterData: true });
      });
      const content = document.querySelector('.cm-content');
      content.focus();
      await sleep(50);
      const t0 = Date.now();
      document.execCommand('insertText', false, 'Typed here ');
      await updated;
      report({ step: 'typed', at: t0, previewMs: Date.now() - t0,
               editorText: content.textContent.slice(0, 20) });
      await sleep(2500);
      report({ step: 'state', saveDot: document.querySelector('.save-dot')?.className, error: document.querySelector('.error-banner')?.textContent ?? null });
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
    }
    await finish();
  });
`;

const { check, conclude, ranThrough } = checklist();

let typedAt = 0;
let savedAfter = null;
const expected = original.replace('# Title', 'Typed here # Title');
let watch;
const result = await runApp({
  binary,
  home,
  pageScript: page,
  onLine: (line) => {
    if (line.step !== 'typed') return;
    typedAt = line.at;
    watch = setInterval(() => {
      if (savedAfter === null && readFileSync(file, 'utf8') === expected) savedAfter = statSync(file).mtimeMs - typedAt;
    }, 5);
  },
});
clearInterval(watch);
const by = ranThrough(result, home, 'window e2e');
const loaded = by('loaded');
check(loaded && JSON.stringify(loaded.formulas) === JSON.stringify(['x_1', 'a*b*c', 'y_2']), `math typesets from the source: ${JSON.stringify(loaded?.formulas)}`);
check(loaded && loaded.paraText.includes('$5 and $6'), 'a price pair stays text');
check(loaded && loaded.docScript === null, `no script of the document ran (marker ${loaded?.docScript}; script element drawn: ${loaded?.rawScriptInPreview})`);
const gutter = by('gutter');
check(gutter && gutter.scrolled > 0 && !gutter.textShows.includes(true), `text scrolled under the line numbers, or left of them, is hidden (${JSON.stringify(gutter)})`);
const fonts = by('fonts');
check(fonts && fonts.looks === 5, `the five reading fonts look different (${fonts?.looks} distinct renderings)`);
const missingReading = fonts?.reading.filter((f) => !f.installed).map((f) => f.first);
check(fonts && missingReading.length === 0, `each reading font leads with an installed face (missing: ${JSON.stringify(missingReading)})`);
const missingPreview = fonts?.previewStacks.filter((f) => !f.installed).map((f) => `${f.style}: ${f.first}`);
check(fonts && fonts.previewStacks.length >= 6 && missingPreview.length === 0,
      `each preview style naming a Mac Chinese face leads with an installed one (${fonts?.previewStacks.length} styles; missing: ${JSON.stringify(missingPreview)})`);
const typed = by('typed');
check(!!typed, `typing updated the preview block${typed ? ` in ${typed.previewMs} ms` : ''}`);
const bytes = readFileSync(file, 'utf8');
check(bytes === expected, 'the file holds the typed text with its CRLF line breaks kept');
check(savedAfter !== null && savedAfter >= 700 && savedAfter < 5000, `the save came about 800 ms after the keystroke (${savedAfter === null ? 'never' : Math.round(savedAfter) + ' ms'})`);
const state = by('state');
check(state && /saved/.test(state.saveDot ?? '') && state.error === null, `the save dot says saved, no error (${state?.saveDot}, ${state?.error})`);
conclude(home, result.stderr);
