// A hostile document through the real renderer and the real export: the files hold nothing that
// runs but the export's own script, read by an HTML5 parser and then opened in Chromium.
// Usage: node e2e/export_hostile.test.mjs <path to scrivlane-cmd>
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { parse } from 'parse5';
import { chromiumPath, startChromium } from './chromium.mjs';
import { checklist, SKIP, tempHome } from './harness.mjs';

const tool = process.argv[2];
if (!tool) {
  console.error('export hostile test: no scrivlane-cmd given');
  process.exit(1);
}
const home = tempHome();
const file = join(home.docs, 'hostile.md');
writeFileSync(file, [
  // Entities the heading's text is decoded from, and written back escaped.
  '# &lt;/title&gt;&lt;script&gt;window.__pwned = 1&lt;/script&gt;',
  '',
  '</title><script>window.__pwned = 1</script>',
  '',
  '<script>window.__pwned = 2</script>',
  '',
  '<img src="x" onerror="window.__pwned = 3">',
  '',
  '[run](javascript:window.__pwned=4) [data](data:text/html,<script>alert(5)</script>) <javascript:alert(6)> [vb](vbscript:msgbox)',
  '',
  '```js" onmouseover="window.__pwned = 7',
  'code',
  '```',
  '',
  '```"><script>window.__pwned = 8</script>',
  'x',
  '```',
  '',
  '<iframe src="javascript:alert(9)"></iframe><object data="x"></object>',
  '',
  '## Section &lt;/a&gt;&lt;svg onload="window.__pwned = 10"&gt; </a><svg onload="window.__pwned = 10">',
  '',
  'Text with <span onclick="window.__pwned = 11">inline html</span> and <a href="javascript:void 0">raw link</a>.',
  '',
].join('\n'));

function run(requests) {
  const out = execFileSync(tool, [], { input: requests.map((r) => JSON.stringify(r)).join('\n') + '\n', env: { ...process.env, ...home.env }, encoding: 'utf8' });
  // Replies come as their commands finish, each with its request's number.
  return out.split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((l) => 'seq' in l).sort((a, b) => a.seq - b.seq);
}

const { check, conclude } = checklist();
const [opened] = run([{ cmd: 'doc_open', args: { path: file } }]);
const blocks = opened.ok.blocks.map((b) => ({ html: b.html }));
const out = join(home.root, 'out');
mkdirSync(out);
const hostile = {
  path: file,
  styleId: 'x" onmouseover="window.__pwned = 12',
  pageCss: 'p{color:red}</style><script>window.__pwned = 13</script><style>',
  styleName: '"><script>window.__pwned = 14</script>',
  blocks,
  dir: out,
};
const [page, deck] = run([
  { cmd: 'doc_export', args: { ...hostile, theme: null } },
  { cmd: 'doc_export', args: { ...hostile, theme: 'swiss-deck' } },
]);
check(page.ok && deck.ok, `both exports succeed (${page.error ?? ''}${deck.error ?? ''})`);

const RUNS = new Set(['script', 'iframe', 'frame', 'object', 'embed', 'base', 'form', 'applet']);
const URL_ATTRS = new Set(['href', 'src', 'action', 'formaction', 'xlink:href', 'data', 'srcdoc']);
/** What could run in a parsed document: elements that run or load things, handlers, script URLs. */
function executable(doc) {
  const found = [];
  const walk = (node) => {
    if (node.tagName) {
      if (node.tagName === 'script') found.push({ script: node.attrs.map((a) => a.name).join(' ') });
      else if (RUNS.has(node.tagName)) found.push({ element: node.tagName });
      if (node.tagName === 'meta' && node.attrs.some((a) => a.name === 'http-equiv' && /refresh/i.test(a.value))) found.push({ refresh: true });
      for (const a of node.attrs) {
        if (/^on/i.test(a.name)) found.push({ handler: `${node.tagName} ${a.name}` });
        if (URL_ATTRS.has(a.name) && /^\s*(javascript|vbscript|data:text)/i.test(a.value)) found.push({ url: `${node.tagName} ${a.name}=${a.value}` });
      }
    }
    for (const child of node.childNodes ?? []) walk(child);
    if (node.content) walk(node.content);
  };
  walk(doc);
  return found;
}
const find = (node, test) => {
  if (node.tagName && test(node)) return node;
  for (const child of node.childNodes ?? []) {
    const hit = find(child, test);
    if (hit) return hit;
  }
  return null;
};
const text = (node) => (node.value ?? '') + (node.childNodes ?? []).map(text).join('');

const chromium = chromiumPath();
for (const [form, reply] of [['page', page], ['deck', deck]]) {
  const html = readFileSync(reply.ok.path, 'utf8');
  const doc = parse(html);
  const found = executable(doc);
  // The export's own script, allowed by the nonce the policy names, and nothing else.
  check(found.length === 1 && found[0].script === 'nonce', `${form}: only the export's own script (${JSON.stringify(found)})`);
  check(text(find(doc, (n) => n.tagName === 'title')) === '</title><script>window.__pwned = 1</script>', `${form}: the title is text`);
  const styles = [];
  const collect = (n) => { if (n.tagName === 'style') styles.push(text(n)); (n.childNodes ?? []).forEach(collect); };
  collect(doc);
  check(styles.some((s) => s.includes('<\\/style><script>window.__pwned = 13<\\/script>')), `${form}: the page style stays inside its element`);
  if (form === 'page') {
    const article = find(doc, (n) => n.tagName === 'article');
    check(article.attrs.length === 1 && article.attrs[0].value === 'measure pv-x" onmouseover="window.__pwned = 12', 'page: the style id stays in the class attribute');
    const items = [];
    const collectToc = (n) => { if (n.attrs?.some((a) => a.name === 'class' && a.value.startsWith('toc-item'))) items.push(text(n)); (n.childNodes ?? []).forEach(collectToc); };
    collectToc(doc);
    check(items[0].startsWith('Section </a><svg onload="window.__pwned = 10">'), `page: the contents show the heading as text (${items[0]})`);
  }
  if (!chromium) continue;
  const browser = await startChromium();
  await browser.open(pathToFileURL(reply.ok.path).href);
  await new Promise((r) => setTimeout(r, 300));
  for (const [x, y] of [[200, 200], [400, 300], [600, 400]]) await browser.click(x, y);
  const pwned = await browser.evaluate('window.__pwned ?? null');
  check(pwned === null, `${form}: nothing ran in Chromium (${pwned})`);
  check(browser.errors.length === 0, `${form}: no console errors (${browser.errors.join('; ')})`);
  check(browser.requests.length === 0, `${form}: no network requests (${browser.requests.join(' ')})`);
  await browser.close();
}
if (!chromium) {
  console.log('export hostile test: chromium is not installed (scripts/bootstrap installs it); the parser checks ran, the browser checks were skipped');
  conclude(home, '');
  process.exit(SKIP);
}
conclude(home, '');
