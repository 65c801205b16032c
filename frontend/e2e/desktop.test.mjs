// End-to-end in the real window, as a user of a Linux desktop meets it (xdotool, a person's pace):
// keys named Ctrl+… and Shift and the file manager by its name; one popup at a time, Ctrl+E
// included; the page's own tooltips within the window, whole words on a line and gone when the
// pointer leaves; the workspace path's end shown with its slashes in
// place; "- [ ] [x] …" an open task; no empty band under the header bar; 跟随系统 following the
// desktop's colour scheme (a stand-in portal on a private session bus) as it changes, and a light
// window drawn light by the toolkit (header bar, dialogs) on a desktop whose theme is "Adwaita-dark".
// Usage: node e2e/desktop.test.mjs <scrivlane binary> <e2e_desktop_portal binary> [--shots folder]
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { appWindow, checklist, outputOf, windowTestArgs, screenshot, SKIP, tempHome } from './harness.mjs';
import { pageActions, runDriven } from './user_driver.mjs';
import { grabScreen } from './screen.mjs';

const { binary, shots } = windowTestArgs('desktop e2e');

const portalBinary = process.argv[3];
if (!portalBinary || portalBinary.startsWith('--')) {
  console.error('desktop e2e: no stand-in portal given');
  process.exit(1);
}

const home = tempHome();
// The desktop's toolkit theme is a dark one.
mkdirSync(join(home.env.XDG_CONFIG_HOME, 'gtk-4.0'), { recursive: true });
writeFileSync(join(home.env.XDG_CONFIG_HOME, 'gtk-4.0', 'settings.ini'), '[Settings]\ngtk-theme-name=Adwaita-dark\n');

/** A private session bus, and the stand-in portal on it preferring dark (1). */
const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
const busAddress = (await outputOf(bus, (out) => out.includes('\n')))?.trim();
if (!busAddress) {
  console.log('desktop e2e: skipped, dbus-daemon cannot start here');
  process.exit(SKIP);
}
const portal = spawn(portalBinary, ['1'], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress }, stdio: ['pipe', 'pipe', 'inherit'] });
if (!(await outputOf(portal, (out) => out.includes('ready')))) {
  console.error('desktop e2e: the stand-in portal never said it was ready');
  portal.kill();
  bus.kill();
  process.exit(1);
}

const ws = join(home.docs, 'scrivlane');
mkdirSync(ws, { recursive: true });
const file = join(ws, 'Trip.md');
writeFileSync(file, '# Trip\n\nPack the bags today.\n\n- [ ] [x] 订酒店\n- [x] 买票\n');

const page = `
  ${pageActions}
  localStorage.setItem('scrivlane-last', ${JSON.stringify(file)});
  localStorage.setItem('scrivlane-fmtMode', '"kbd"');
  localStorage.setItem('scrivlane-schemePref', '"system"');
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
      stage = 'following the desktop';
      const theme = () => document.documentElement.dataset.theme;
      const followed = [theme()];
      for (const value of [2, 1]) {
        report({ step: 'portal', value });
        const want = value === 1 ? 'dark' : 'light';
        await until(() => theme() === want, 10000).catch(() => undefined);
        followed.push(theme());
      }
      report({ step: 'followed', followed, auto: $('.seg2 .on, .scheme-auto.on')?.textContent ?? null });
      // The user picks light: the toolkit draws the window light too.
      click($('.statusbar button[title="亮 / 暗"]'));
      await until(() => theme() === 'light');
      await sleep(1500);
      report({ step: 'light-window' });
      await sleep(1500);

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
let display = null;
let pid = null;
let header = null;
const result = await runDriven({
  binary,
  home,
  pageScript: page,
  shots,
  timeoutMs: 90000,
  env: { DBUS_SESSION_BUS_ADDRESS: busAddress },
  onDisplay: (d, p) => {
    display = d;
    pid = p;
  },
  onLine: async (line) => {
    if (line.step === 'portal') portal.stdin.write(`${line.value}\n`);
    if (line.step === 'light-window') {
      // The header bar, drawn by the toolkit as its dialogs are: its brightness in the middle of its top rows.
      const w = await appWindow(display, pid);
      if (shots) writeFileSync(join(shots, 'light-window.png'), screenshot(display));
      header = await headerBrightness(display, w);
    }
  },
});
portal.kill();
bus.kill();
const by = ranThrough(result, home, 'desktop e2e');
const all = (step) => result.lines.filter((l) => l.step === step);
const followed = by('followed')?.followed ?? [];
check(JSON.stringify(followed) === '["dark","light","dark"]', `跟随系统 shows the desktop's scheme and follows it as it changes (${JSON.stringify(followed)})`);
check(header !== null && header > 150, `with light chosen the toolkit draws the window light on a dark desktop theme (header bar brightness ${header})`);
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

/** The mean brightness (0..255) of a strip across the window's header bar. */
async function headerBrightness(d, w) {
  const shot = await grabScreen(d);
  let sum = 0;
  let n = 0;
  for (let x = w.x + Math.round(w.width * 0.4); x < w.x + Math.round(w.width * 0.6); x += 4) {
    const [r, g, b] = shot.rgb(x, w.y + 12);
    sum += (r + g + b) / 3;
    n++;
  }
  return Math.round(sum / n);
}
