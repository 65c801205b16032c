// End-to-end in the real window, as a user of a Linux desktop meets it (xdotool, a person's pace):
// keys named Ctrl+… and Shift and the file manager by its name; one popup at a time, Ctrl+E
// included; the page's own tooltips within the window, whole words on a line and gone when the
// pointer leaves; the workspace path's end shown with its slashes in
// place; "- [ ] [x] …" an open task; no empty band under the header bar.
// Usage: node e2e/desktop.test.mjs <scrivlane binary> [--shots folder]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, findBinary, tempHome } from './harness.mjs';
import { pageActions, runDriven } from './user_driver.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('desktop e2e: no scrivlane binary given or built');
  process.exit(1);
}
const shotsAt = process.argv.indexOf('--shots');
const shots = shotsAt > 0 ? process.argv[shotsAt + 1] : null;
if (shots) mkdirSync(shots, { recursive: true });

const home = tempHome();
const ws = join(home.docs, 'scrivlane');
mkdirSync(ws, { recursive: true });
const file = join(ws, 'Trip.md');
writeFileSync(file, '# Trip\n\nPack the bags today.\n\n- [ ] [x] 订酒店\n- [x] 买票\n');

const page = `
  ${pageActions}
  localStorage.setItem('scrivlane-last', ${JSON.stringify(file)});
  localStorage.setItem('scrivlane-fmtMode', '"kbd"');
  let stage = 'start';
  const $ = (sel) => document.querySelector(sel);
  const open = () => ['.sys-pop.open', '.about-pop.open', '.export-pop', '.syn-modal'].filter((s) => $(s));
  const tipState = () => {
    const t = $('.tooltip.show');
    if (!t) return null;
    const r = t.getBoundingClientRect();
    return { text: t.textContent, top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height,
             line: parseFloat(getComputedStyle(t).lineHeight), innerWidth, innerHeight };
  };
  const pageWords = () => [document.body.innerText, ...[...document.querySelectorAll('[title], [aria-label]')].map((el) => (el.getAttribute('title') ?? '') + ' ' + (el.getAttribute('aria-label') ?? ''))].join('\\n');
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      const editor = await until(() => $('.cm-content'), 30000);
      await until(() => document.querySelectorAll('.md-block').length >= 3 && $('.ws-path')?.textContent);
      await sleep(800);
      stage = 'layout';
      const path = $('.ws-path bdi') ?? $('.ws-path');
      const chars = (i) => { const r = document.createRange(); r.setStart(path.firstChild, i); r.setEnd(path.firstChild, i + 1); return r.getBoundingClientRect(); };
      const n = path.textContent.length;
      const task = [...document.querySelectorAll('.md-block li')].map((li) => ({ text: li.textContent.trim(), checked: li.querySelector('input')?.checked ?? null }));
      report({ step: 'layout', bodyTop: $('.body').getBoundingClientRect().top, path: path.textContent,
               firstLeftOfSecond: chars(0).left < chars(1).left, lastRight: chars(n - 1).right, boxRight: $('.ws-path').getBoundingClientRect().right, task });

      stage = 'kbd hint';
      const word = [...editor.querySelectorAll('.cm-line')].find((l) => l.textContent.startsWith('Pack'));
      const r = word.getBoundingClientRect();
      
      // Right of the line-number zone at the pane's top left.
      act({ act: 'click', x: r.left + 90, y: r.top + r.height / 2, double: true });
      const hint = await until(() => $('.fmt-kbd'));
      report({ step: 'kbd', text: hint.textContent });

      stage = 'syntax guide';
      click($('.rail-btn[data-action="settings"]'));
      await until(() => $('.sys-pop.open'));
      await sleep(300);
      click($('.foot-syntax'));
      const guide = await until(() => $('.syn-modal'));
      report({ step: 'guide', keys: [...guide.querySelectorAll('kbd')].map((k) => k.textContent) });
      act({ act: 'key', keys: ['Escape'] });
      await until(() => !$('.syn-modal'));

      stage = 'popups';
      click($('.rail-btn[data-action="settings"]'));
      await until(() => $('.sys-pop.open'));
      await sleep(300);
      act({ act: 'key', keys: ['ctrl+e'] });
      await until(() => $('.export-pop'));
      await sleep(300);
      report({ step: 'ctrl-e', open: open() });
      act({ act: 'key', keys: ['Escape'] });
      await until(() => open().length === 0);
      click($('.rail-btn[data-action="settings"]'));
      await until(() => $('.sys-pop.open'));
      await sleep(300);
      click($('.foot-about'));
      await until(() => $('.about-pop.open'));
      await sleep(300);
      report({ step: 'about', open: open() });
      act({ act: 'key', keys: ['Escape'] });
      await until(() => open().length === 0);

      stage = 'workspace menu';
      click($('.ws-more'));
      const menu = await until(() => $('.ws-menu'));
      report({ step: 'ws-menu', items: [...menu.querySelectorAll('button')].map((b) => b.textContent.trim()), words: pageWords() });
      act({ act: 'key', keys: ['Escape'] });
      await sleep(300);

      stage = 'tooltips';
      for (const sel of ['.rail-btn[data-action="new-doc"]', '.statusbar button[title="编辑区字号"]']) {
        const el = $(sel);
        act({ act: 'move', ...at(el) });
        await until(() => tipState()?.text === el.getAttribute('title'), 5000).catch(() => undefined);
        await sleep(700);
        report({ step: 'tip', sel, tip: tipState(), owner: el.getBoundingClientRect().top });
      }
      act({ act: 'move', x: innerWidth + 60, y: innerHeight / 2 });
      await until(() => tipState() === null, 5000).catch(() => undefined);
      report({ step: 'tip-left', tip: tipState() });
    } catch (e) {
      act({ act: 'shot', name: 'failed' });
      await sleep(1500);
      report({ step: 'failed', message: stage + ': ' + String(e && e.message || e) });
    }
    await finish();
  });
`;

const { check, conclude, ranThrough } = checklist();
const result = await runDriven({
  binary,
  home,
  pageScript: page,
  shots,
  timeoutMs: 90000,
});
const by = ranThrough(result, home, 'desktop e2e');
const all = (step) => result.lines.filter((l) => l.step === step);
check(result.driverErrors.length === 0, `xdotool did every action ${result.driverErrors.join('; ')}`);

const layout = by('layout');
check(layout?.bodyTop === 0, `no empty band under the header bar: the page's content starts at its top (${layout?.bodyTop} px)`);
check(layout?.firstLeftOfSecond && layout?.lastRight <= layout?.boxRight + 1, `the workspace path keeps its characters in order and shows its end (${layout?.path}; last character ends at ${layout?.lastRight} of ${layout?.boxRight})`);
const hotel = layout?.task.find((t) => t.text.includes('订酒店'));
check(hotel?.checked === false && hotel?.text === '[x] 订酒店', `"- [ ] [x] 订酒店" is an open task whose text is "[x] 订酒店" (${JSON.stringify(hotel)})`);
check(layout?.task.find((t) => t.text === '买票')?.checked === true, 'a "[x]" task is still checked');

check(/^Ctrl\+B 粗\s*Ctrl\+I 斜\s*Ctrl\+Shift\+K 链接/.test(by('kbd')?.text ?? '') && !(by('kbd')?.text ?? '').includes('编辑菜单'), `the key hint names Ctrl and Shift and no Edit menu (${by('kbd')?.text})`);
const keys = by('guide')?.keys ?? [];
check(keys.includes('Ctrl+N') && keys.includes('Ctrl+Shift+F') && keys.includes('Ctrl+Z / Ctrl+Shift+Z'), `the syntax guide names the keys as Ctrl+… (${keys.join(', ')})`);
const words = by('ws-menu')?.words ?? '';
check(!/[⌘⇧]/.test(words), `no text or title of the window shows ⌘ or ⇧ (${(words.match(/.{0,20}[⌘⇧].{0,10}/) ?? [''])[0]})`);
check(by('ws-menu')?.items.includes('在文件管理器中显示') && !words.includes('访达'), `the workspace menu names the file manager (${JSON.stringify(by('ws-menu')?.items)})`);

check(JSON.stringify(by('ctrl-e')?.open) === '[".export-pop"]', `Ctrl+E with the settings open leaves the export popover alone (${JSON.stringify(by('ctrl-e')?.open)})`);
check(JSON.stringify(by('about')?.open) === '[".about-pop.open"]', `the about page from the settings replaces them (${JSON.stringify(by('about')?.open)})`);

for (const tip of all('tip')) {
  const t = tip.tip;
  check(t && t.top >= 0 && t.bottom <= t.innerHeight && t.left >= 0 && t.right <= t.innerWidth, `${tip.sel}: its tooltip lies within the window (${JSON.stringify(t)})`);
  check(t && t.height < t.line * 1.5 + 10, `${tip.sel}: its tooltip "${t?.text}" stays on one line`);
}
const status = all('tip').find((t) => t.sel.startsWith('.statusbar'));
check(status?.tip && status.tip.bottom <= status.owner, 'the status bar\'s tooltip opens above it');
check(by('tip-left') && by('tip-left').tip === null, 'the tooltip goes when the pointer leaves the window');
conclude(home, result.stderr);
