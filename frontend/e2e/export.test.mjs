// End-to-end: the export popover in the real window, used with the keyboard and mouse as a person
// would (⌘E, the form chips, the export button), and both exported files opened in headless
// Chromium: no console errors, no network requests, math typeset with its inlined fonts, every
// picture inlined (also those the preview had not drawn), footnotes numbered as their marks,
// contents links that move to their headings, slides that fit their content, arrow keys that move
// between slides.
// Usage: node e2e/export.test.mjs <path to the scrivlane binary> [--shots folder]
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromiumPath, startChromium } from './chromium.mjs';
import { appWindow, checklist, encodePng, findBinary, runApp, screenshot, SKIP, tempHome, xdotool } from './harness.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('export e2e: no scrivlane binary given or built');
  process.exit(1);
}
if (!chromiumPath()) {
  console.log('export e2e: skipped, chromium is not installed (scripts/bootstrap installs it)');
  process.exit(SKIP);
}
const shotsAt = process.argv.indexOf('--shots');
const shots = shotsAt > 0 ? process.argv[shotsAt + 1] : null;
if (shots) mkdirSync(shots, { recursive: true });

const home = tempHome();
const workspace = join(home.docs, 'scrivlane');
mkdirSync(workspace, { recursive: true });
const file = join(workspace, 'Field notes.md');
// Three pictures at the document's end, far below what the preview shows at first.
mkdirSync(join(workspace, 'images'), { recursive: true });
const PICTURES = ['red', 'green', 'blue'];
PICTURES.forEach((name, i) => {
  const [w, h] = [64, 48];
  const rows = Buffer.alloc(h * (1 + w * 3));
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) rows[y * (1 + w * 3) + 1 + x * 3 + i] = 200;
  writeFileSync(join(workspace, 'images', `${name}.png`), encodePng(w, h, rows));
});
const ARABIC = 'هذه فقرة باللغة العربية';
const section = (n) => [
  `## Section ${n}`,
  '',
  `Paragraph ${n} with **bold**, *italic*, \`code\` and a [link](https://example.org/${n}). ` + 'Words to fill a line. '.repeat(12) +
    (n === 3 ? 'A claim[^claim].' : n === 1 ? 'A source[^source].' : ''),
  '',
  `### Detail ${n}`,
  '',
  '- one item\n- another item',
  '',
  '> A quotation that sits in its own block.',
  '',
];
writeFileSync(file, [
  '# Field notes',
  '',
  'Energy $E = mc^2$ and a sum:',
  '',
  '$$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$$',
  '',
  '```js',
  'const answer = 42; // highlighted',
  '```',
  '',
  '| a | b |\n|---|---|\n| 1 | 2 |',
  '',
  ...[1, 2, 3, 4, 5, 6].flatMap(section),
  '---',
  '',
  'The end.',
  '',
  // More than a slide holds: the deck fits it to its slide.
  ...Array.from({ length: 14 }, (_, i) => [`Closing line ${i + 1}, long enough to take most of a line on a slide of its own.`, '']).flat(),
  PICTURES.map((name) => `![${name}](images/${name}.png)`).join(' '),
  '',
  // A paragraph in a right-to-left script reads from the right, its full stop at its left end.
  `${ARABIC}.`,
  '',
  '中文段落：你好，世界。',
  '',
  '[^claim]: The second note, referenced second.',
  '',
  '[^source]: The first note, referenced first.',
  '',
].join('\n'));

// The page reports what the user sees; the test types and clicks between its steps.
const page = `
  localStorage.setItem('scrivlane-last', ${JSON.stringify(file)});
  const rect = (sel) => { const r = document.querySelector(sel)?.getBoundingClientRect(); return r ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null; };
  const buttons = () => ({ page: rect('.ex-chip:nth-child(1)'), deck: rect('.ex-chip:nth-child(2)'), go: rect('.ex-btn.primary') });
  const toastOf = async () => until(() => { const t = document.querySelector('.toast.show')?.textContent ?? ''; return t.startsWith('已导出') ? t : null; }, 20000);
  const actions = [];
  window.addEventListener('DOMContentLoaded', async () => {
    window.__scrivlane.listen('scrivlane://menu-action', (id) => actions.push(id));
    try {
      await until(() => document.querySelector('.md-block .katex') && document.querySelectorAll('.md-block').length > 20, 20000);
      await sleep(800);
      report({ step: 'ready', inner: [innerWidth, innerHeight] });
      await until(() => document.querySelector('.main.mode-preview'), 20000);
      await sleep(600);
      report({ step: 'preview' });
      const pop = await until(() => document.querySelector('.export-pop'), 20000);
      await sleep(400);
      report({ step: 'popover', actions: [...actions], title: pop.querySelector('.ex-title').textContent, folder: pop.querySelector('.ex-folder').textContent,
               lit: [...pop.querySelectorAll('.ex-chip.on')].map((c) => c.textContent), ...buttons() });
      const first = await toastOf();
      report({ step: 'exported-page', toast: first, popoverOpen: !!document.querySelector('.export-pop'), error: document.querySelector('.error-banner')?.textContent ?? null });
      await until(() => !document.querySelector('.toast.show'), 10000);
      await until(() => document.querySelector('.export-pop'), 20000);
      await sleep(400);
      report({ step: 'popover-again', ...buttons() });
      await until(() => document.querySelector('.ex-chip.on')?.textContent === '幻灯片', 20000);
      report({ step: 'deck-chosen', stored: localStorage.getItem('scrivlane-exportTheme') });
      const second = await toastOf();
      report({ step: 'exported-deck', toast: second, error: document.querySelector('.error-banner')?.textContent ?? null });
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
    }
    await finish();
  });
`;

const { check, conclude, ranThrough } = checklist();
/**
 * How the right-to-left paragraph of an exported file is laid out: its first letter at the right
 * end of the line, its full stop at the left end.
 */
const RIGHT_TO_LEFT = `(() => {
  const p = [...document.querySelectorAll('p')].find((el) => el.textContent.startsWith(${JSON.stringify(ARABIC)}));
  if (!p) return null;
  const text = p.firstChild;
  const at = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1); return r.getBoundingClientRect(); };
  const first = at(0);
  const stop = at(text.length - 1);
  const box = p.getBoundingClientRect();
  return { fromRight: first.right > box.right - 2, stopLeftmost: stop.right <= first.left && stop.left < at(Math.floor(text.length / 2)).left };
})()`;
/** The pictures of an exported file: whether each is a data URL and drawn (loaded, with a size). */
const PICTURES_DRAWN = `(async () => {
  await new Promise((r) => (document.readyState === 'complete' ? r() : addEventListener('load', r)));
  return [...document.querySelectorAll('img')].map((i) => ({ alt: i.alt, data: i.src.startsWith('data:image/png'), drawn: i.complete && i.naturalWidth === 64 }));
})()`;
let display = null;
let pid = 0;
let win = null;
let buttons = null;
let inner = [0, 0];
const act = async (line) => {
  const key = (...keys) => xdotool(display, 'key', '--delay', '120', ...keys);
  const click = async (at) => {
    // The web view fills the window below its title bar and menu.
    await xdotool(display, 'mousemove', String(Math.round(win.x + win.width - inner[0] + at.x)), String(Math.round(win.y + win.height - inner[1] + at.y)));
    await new Promise((r) => setTimeout(r, 250));
    await xdotool(display, 'click', '1');
  };
  const shoot = (name) => shots && writeFileSync(join(shots, name), screenshot(display));
  if (line.step === 'ready') {
    win = await appWindow(display, pid);
    inner = line.inner;
    await xdotool(display, 'windowactivate', '--sync', win.id).catch(() => undefined);
    await key('ctrl+backslash', 'ctrl+backslash'); // split → editor → preview
  } else if (line.step === 'preview') {
    shoot('preview.png');
    await key('ctrl+e');
  } else if (line.step === 'popover') {
    shoot('popover.png');
    await click(line.go);
  } else if (line.step === 'exported-page') {
    shoot('exported-toast.png');
    await key('ctrl+e');
  } else if (line.step === 'popover-again') {
    buttons = line;
    await click(line.deck);
  } else if (line.step === 'deck-chosen') {
    shoot('popover-deck.png');
    await click(buttons.go);
  }
};
let acting = Promise.resolve();
const result = await runApp({
  binary,
  home,
  pageScript: page,
  timeoutMs: 90000,
  onDisplay: (d, p) => {
    display = d;
    pid = p;
  },
  onLine: (line) => {
    acting = acting.then(() => act(line)).catch((e) => console.log(`FAIL acting on ${line.step}: ${e.message}`));
  },
});
await acting;
const by = ranThrough(result, home, 'export e2e');
const pop = by('popover');
check(JSON.stringify(pop?.actions) === '["cycle-view","cycle-view","export"]', `⌘E arrives as the menu's export item (${JSON.stringify(pop?.actions)})`);
check(pop?.title === '导出「Field notes.md」', `the popover names the document (${pop?.title})`);
check(pop?.folder === `${workspace}/exports`, `it shows the workspace's exports folder (${pop?.folder})`);
check(JSON.stringify(pop?.lit) === '["网页"]', `the web page form is chosen at first (${JSON.stringify(pop?.lit)})`);
const exportsDir = join(workspace, 'exports');
const pagePath = join(exportsDir, 'Field notes.html');
const deckPath = join(exportsDir, 'Field notes-2.html');
check(/^已导出：.*Field notes\.html · \d+ KB$/.test(by('exported-page')?.toast ?? ''), `a toast tells where the page went, without warnings (${by('exported-page')?.toast})`);
check(by('exported-page')?.popoverOpen === false && by('exported-page')?.error === null, 'the popover closed and no error showed');
check(by('deck-chosen')?.stored === '"swiss-deck"', `the slides form is remembered (${by('deck-chosen')?.stored})`);
check(/^已导出：.*Field notes-2\.html · \d+ KB$/.test(by('exported-deck')?.toast ?? ''), `the deck takes the next free name, without warnings (${by('exported-deck')?.toast})`);
check(existsSync(exportsDir) && readdirSync(exportsDir).sort().join('|') === 'Field notes-2.html|Field notes.html', 'the exports folder holds the two files and nothing else');

if (existsSync(pagePath)) {
  const browser = await startChromium({ width: win?.width ?? 1280, height: win?.height ?? 800 });
  await browser.open(pathToFileURL(pagePath).href);
  const math = await browser.evaluate(`(async () => {
    await document.fonts.ready;
    const loaded = [...document.fonts].filter((f) => f.family.replace(/"/g, '').startsWith('KaTeX_') && f.status === 'loaded').map((f) => f.family);
    return { formulas: document.querySelectorAll('.katex').length, display: document.querySelectorAll('.katex-display').length, loaded,
             mainFont: document.fonts.check('16px KaTeX_Main'), highlighted: document.querySelectorAll('pre [class*="tok-"]').length };
  })()`);
  check(math.formulas >= 2 && math.display === 1, `math is typeset (${math.formulas} formulas, ${math.display} display)`);
  check(math.loaded.length > 0 && math.mainFont, `KaTeX fonts load from the file itself (${math.loaded.join(', ')})`);
  check(math.highlighted > 0, 'code keeps its highlighting');
  const rtl = await browser.evaluate(RIGHT_TO_LEFT);
  check(rtl?.fromRight && rtl.stopLeftmost, `a right-to-left paragraph reads from the right (${JSON.stringify(rtl)})`);
  const pictures = await browser.evaluate(PICTURES_DRAWN);
  check(JSON.stringify(pictures) === JSON.stringify(PICTURES.map((alt) => ({ alt, data: true, drawn: true }))),
        `every picture is in the page, drawn from the file itself (${JSON.stringify(pictures)})`);
  const notes = await browser.evaluate(`({ marks: [...document.querySelectorAll('.footnote-ref a')].map((a) => a.textContent),
    lists: [...document.querySelectorAll('.footnotes ol')].map((ol) => [ol.start, ol.textContent.trim().slice(0, 9)]) })`);
  check(JSON.stringify(notes) === JSON.stringify({ marks: ['1', '2'], lists: [[1, 'The first'], [2, 'The secon']] }),
        `footnotes are numbered through the document as their marks are (${JSON.stringify(notes)})`);
  if (shots) writeFileSync(join(shots, 'export-page.png'), await browser.screenshot());
  const items = await browser.evaluate(`[...document.querySelectorAll('.toc-item')].map((a) => a.getAttribute('href'))`);
  const first = await browser.evaluate(`document.querySelector('.toc-item.is-current')?.getAttribute('href')`);
  check(first === items[0], `at the top the first contents item is marked (${first})`);
  await browser.wheel(600, 400, 900);
  await new Promise((r) => setTimeout(r, 800));
  const wheeled = await browser.evaluate('scrollY');
  check(wheeled > 300, `the page scrolls under the mouse wheel (${wheeled})`);
  await browser.evaluate('window.scrollTo({ top: 0, behavior: "instant" })');
  check(items.length === 12, `the contents list every h2 and h3 (${items.length})`);
  const moves = [];
  for (const href of [items[9], items[2], items[11]]) {
    const r = await browser.evaluate(`(async () => {
      document.querySelector('.toc-item[href="${href}"]').click();
      await new Promise((r) => setTimeout(r, 1200));
      const block = document.querySelector('${href}');
      // The follower marks the last heading inside the top 28% of the window (the last one at the page's end).
      const band = innerHeight * 0.28;
      const items = [...document.querySelectorAll('.toc-item')];
      const inBand = items.filter((a) => { const r = document.querySelector(a.getAttribute('href')).querySelector('h2,h3').getBoundingClientRect(); return r.bottom > 0 && r.top < band; });
      const atEnd = innerHeight + scrollY >= document.documentElement.scrollHeight - 4;
      const expected = (inBand.at(-1) ?? (atEnd ? items.at(-1) : null))?.getAttribute('href') ?? null;
      return { top: Math.round(block.getBoundingClientRect().top), hash: location.hash, current: document.querySelector('.toc-item.is-current')?.getAttribute('href'), expected };
    })()`);
    moves.push(r);
    // The end of the page may stop a late heading lower down; it must still be in view.
    check(r.hash === href && r.current === r.expected && r.top >= 0 && r.top <= 600, `contents link ${href} moves to its heading (${JSON.stringify(r)})`);
  }
  if (shots) writeFileSync(join(shots, 'export-page-jumped.png'), await browser.screenshot());
  check(browser.errors.length === 0, `page: no console errors (${browser.errors.join('; ')})`);
  check(browser.requests.length === 0, `page: no network requests (${browser.requests.join(' ')})`);
  await browser.close();
}

if (existsSync(deckPath)) {
  const browser = await startChromium({ width: 1280, height: 720 });
  await browser.open(pathToFileURL(deckPath).href);
  const state = () => browser.evaluate(`(() => {
    const slides = [...document.querySelectorAll('.slide')];
    const at = slides.findIndex((s) => Math.abs(s.getBoundingClientRect().top) < 4);
    return { at, hash: location.hash, count: slides.length, katex: document.querySelectorAll('.katex').length };
  })()`);
  const settle = () => new Promise((r) => setTimeout(r, 900));
  const start = await state();
  check(start.count === 8 && start.katex >= 2, `the deck has its slides and typeset math (${JSON.stringify(start)})`);
  const rtl = await browser.evaluate(RIGHT_TO_LEFT);
  check(rtl?.fromRight && rtl.stopLeftmost, `a right-to-left paragraph reads from the right in the deck (${JSON.stringify(rtl)})`);
  const pictures = await browser.evaluate(PICTURES_DRAWN);
  check(pictures.length === 3 && pictures.every((p) => p.data && p.drawn), `every picture is in the deck (${JSON.stringify(pictures)})`);
  const fitted = await browser.evaluate(`[...document.querySelectorAll('.slide')].map((s, i) => {
    const top = s.querySelector('.sl-top').getBoundingClientRect();
    const bot = s.querySelector('.sl-bot').getBoundingClientRect();
    const box = s.getBoundingClientRect();
    const parts = [...s.querySelector('.sl-body').children].map((c) => c.getBoundingClientRect());
    return { i, cut: s.scrollHeight > s.clientHeight + 1 || bot.bottom > box.bottom + 1,
             over: parts.some((p) => p.top < top.bottom - 1 || p.bottom > bot.top + 1) };
  }).filter((s) => s.cut || s.over)`);
  check(fitted.length === 0, `every slide's content fits between its header and footer (${JSON.stringify(fitted)})`);
  if (shots) {
    await browser.evaluate(`document.querySelector('.slide:last-child').scrollIntoView({ behavior: 'instant' })`);
    writeFileSync(join(shots, 'export-deck-last.png'), await browser.screenshot());
    await browser.evaluate('window.scrollTo({ top: 0, behavior: "instant" })');
  }
  if (shots) writeFileSync(join(shots, 'export-deck.png'), await browser.screenshot());
  const seen = [];
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowLeft', 'PageDown', ' ']) {
    await browser.press(key);
    await settle();
    seen.push(await state());
  }
  check(JSON.stringify(seen.map((s) => [s.at, s.hash])) === JSON.stringify([[1, '#s2'], [2, '#s3'], [1, '#s2'], [2, '#s3'], [3, '#s4']]),
        `arrow keys, page keys and space move between slides (${JSON.stringify(seen.map((s) => [s.at, s.hash]))})`);
  if (shots) writeFileSync(join(shots, 'export-deck-4.png'), await browser.screenshot());
  check(browser.errors.length === 0, `deck: no console errors (${browser.errors.join('; ')})`);
  check(browser.requests.length === 0, `deck: no network requests (${browser.requests.join(' ')})`);
  await browser.close();
}
conclude(home, result.stderr);
