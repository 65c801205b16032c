// End-to-end: every text and code colour readable at WCAG AA (4.5:1 against the colour really
// under it) in every preview style and both colour schemes, on four surfaces: the editor and the
// preview in the real window, the exported page and the slides opened in headless Chromium. An
// exported page is always light: the same colours whichever scheme it was exported in.
// Usage: node e2e/contrast.test.mjs <path to the scrivlane binary> [--shots folder]
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromiumPath, startChromium } from './chromium.mjs';
import { checklist, runApp, screenshot, SKIP, tempHome, windowTestArgs } from './harness.mjs';
import { contrastScript } from './contrast.mjs';

const MINIMUM = 4.5;
/** The catalogue's styles, read from its source: id and name. */
const STYLES = [...readFileSync(new URL('../src/lib/styles.ts', import.meta.url), 'utf8').matchAll(/row\('([a-z]+)', '([^']+)'/g)]
  .map((m) => ({ id: m[1], name: m[2] }));
const { binary, shots } = windowTestArgs('contrast e2e');
if (!chromiumPath()) {
  console.log('contrast e2e: skipped, chromium is not installed (scripts/bootstrap installs it)');
  process.exit(SKIP);
}
/** The styles and schemes whose screens are kept with --shots: one light and one dark style. */
const SHOT_STYLES = ['github', 'glass'];

const home = tempHome();
const workspace = join(home.docs, 'scrivlane');
mkdirSync(workspace, { recursive: true });
const file = join(workspace, 'Contrast.md');
writeFileSync(file, [
  '# A title',
  '',
  'Text with **bold**, *italic*, ~~struck~~, `inline code` and a [link](https://example.org).',
  '',
  '## A section',
  '',
  '- one item',
  '- [ ] an open task',
  '- [x] a done task',
  '',
  '1. first',
  '2. second',
  '',
  '> A quotation with *emphasis*.',
  '',
  '### A detail',
  '',
  '```js',
  '// a comment',
  'const answer = 42; /* note */',
  'function greet(name) { return `hi ${name}` + "!"; }',
  'if (answer > 0 && !false) console.log(null, true, /re+/g);',
  '```',
  '',
  '```python',
  'def f(x):  # comment',
  '    return x * 2 if x else None',
  '```',
  '',
  '| Name | Value |',
  '|---|---|',
  '| a | 1 |',
  '',
  'A footnote[^1].',
  '',
  '---',
  '',
  '[^1]: The note.',
  '',
].join('\n'));

const page = `
  localStorage.setItem('scrivlane-last', ${JSON.stringify(file)});
  localStorage.setItem('scrivlane-schemePref', '"light"');
  localStorage.setItem('scrivlane-lineNums', 'true');
  localStorage.setItem('scrivlane-style-groups', JSON.stringify({ doc: true, visual: true, industry: true }));
  const measureContrast = ${contrastScript};
  const frames = (n) => new Promise((r) => { const f = () => (n-- <= 0 ? r() : requestAnimationFrame(f)); requestAnimationFrame(f); });
  const menu = (id) => window.__scrivlane.__emit('scrivlane://menu-action', id);
  let lastToast = '';
  const exportAs = async (chip) => {
    menu('export');
    const pop = await until(() => document.querySelector('.export-pop'));
    pop.querySelectorAll('.ex-chip')[chip].click();
    await frames(1);
    pop.querySelector('.ex-btn.primary').click();
    const text = await until(() => { const t = document.querySelector('.toast.show')?.textContent ?? ''; return t.startsWith('已导出') && t !== lastToast ? t : null; }, 20000);
    lastToast = text;
    return /^已导出：(.*) · [\\d.]+ [KM]B/.exec(text)[1];
  };
  const pickStyle = async (id, name) => {
    document.querySelector('.pv-style-btn').click();
    const item = await until(() => [...document.querySelectorAll('.pv-style-item')].find((el) => el.querySelector('.name').textContent === name));
    item.click();
    await until(() => document.querySelector('article.measure.pv-' + id));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await frames(3);
  };
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      await until(() => document.querySelectorAll('.md-block').length > 10 && document.querySelector('.cm-content'), 20000);
      const STYLES = ${JSON.stringify(STYLES)};
      for (const scheme of ['light', 'dark']) {
        if (document.documentElement.dataset.theme !== scheme) menu('theme');
        await until(() => document.documentElement.dataset.theme === scheme);
        await frames(3);
        report({ step: 'editor', scheme, result: measureContrast([document.querySelector('.cm-content'), document.querySelector('.cm-gutters')], ${MINIMUM}) });
        for (const s of STYLES) {
          await pickStyle(s.id, s.name);
          const preview = measureContrast([document.querySelector('.preview')], ${MINIMUM});
          if (${Boolean(shots)} && ${JSON.stringify(SHOT_STYLES)}.includes(s.id)) { await sleep(1500); report({ step: 'shot', name: scheme + '-' + s.id }); await sleep(700); }
          const exported = await exportAs(0);
          report({ step: 'page', scheme, style: s.id, preview, file: exported });
        }
        report({ step: 'slides', scheme, file: await exportAs(1) });
      }
      await finish();
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
      await finish();
    }
  });
`;

const { check, ranThrough, conclude } = checklist();
let display = null;
const result = await runApp({
  binary,
  home,
  pageScript: page,
  timeoutMs: 400000,
  onDisplay: (d) => (display = d),
  onLine: (line) => {
    if (line.step === 'shot' && shots) writeFileSync(join(shots, `window-${line.name}.png`), screenshot(display));
  },
});
ranThrough(result, home, 'contrast e2e');

/** Every measured surface: its name and the page's answer. */
const surfaces = [];
for (const line of result.lines) {
  if (line.step === 'editor') surfaces.push({ name: `editor, ${line.scheme}`, result: line.result });
  if (line.step === 'page') surfaces.push({ name: `preview, ${line.style}, ${line.scheme}`, result: line.preview });
}
const exported = result.lines.filter((l) => l.step === 'page' || l.step === 'slides');
/** The colours of an exported page: behind and of its text, of its code and its links. */
const PAGE_LOOK = `(() => {
  const colours = (sel) => { const el = document.querySelector(sel); if (!el) return null; const cs = getComputedStyle(el); return [cs.color, cs.backgroundColor]; };
  return { body: colours('body'), article: colours('article'), code: colours('pre'), keyword: colours('pre [class*="tok-"]'), link: colours('article a') };
})()`;
const looks = [];
if (exported.length > 0) {
  const browser = await startChromium({ width: 1280, height: 900 });
  try {
    for (const line of exported) {
      await browser.open(pathToFileURL(line.file).href);
      const name = line.step === 'page' ? `exported page, ${line.style}, ${line.scheme}` : `slides, ${line.scheme}`;
      surfaces.push({ name, result: await browser.evaluate(`(${contrastScript})([document.body], ${MINIMUM})`) });
      if (line.step === 'page') looks.push({ ...line, look: await browser.evaluate(PAGE_LOOK) });
      if (shots && (line.step === 'slides' || SHOT_STYLES.includes(line.style))) {
        writeFileSync(join(shots, `${line.step}-${line.scheme}${line.style ? '-' + line.style : ''}.png`), await browser.screenshot());
      }
    }
  } finally {
    await browser.close();
  }
}

// An exported page is always light: exported in the dark scheme it looks as exported in the light one.
const darker = looks.filter((l) => l.scheme === 'dark').filter((d) => {
  const light = looks.find((l) => l.scheme === 'light' && l.style === d.style);
  return !light || JSON.stringify(light.look) !== JSON.stringify(d.look);
});
check(looks.length === STYLES.length * 2 && darker.length === 0,
      `every page exported in the dark scheme looks as in the light one (${looks.length} pages; differing: ${JSON.stringify(darker.map((d) => ({ style: d.style, look: d.look })).slice(0, 3))})`);
const kinds = {};
for (const s of surfaces) kinds[s.name.split(',')[0]] = (kinds[s.name.split(',')[0]] ?? 0) + 1;
check(surfaces.length === 2 + STYLES.length * 4 + 2 && STYLES.length === 26, `every surface was measured (${surfaces.length} of ${2 + STYLES.length * 4 + 2}: ${JSON.stringify(kinds)})`);
let worst = null;
for (const s of surfaces) {
  const ok = s.result.count > 0 && s.result.worst.ratio >= MINIMUM;
  if (s.result.worst && (!worst || s.result.worst.ratio < worst.result.worst.ratio)) worst = s;
  if (!ok) check(false, `${s.name}: ${s.result.count} colours, below ${MINIMUM}: ${JSON.stringify(s.result.fails)}`);
}
check(worst && worst.result.worst.ratio >= MINIMUM, `worst contrast ${worst?.result.worst.ratio} (${worst?.name}: ${JSON.stringify(worst?.result.worst)}) is at least ${MINIMUM}`);
conclude(home, result.stderr);
