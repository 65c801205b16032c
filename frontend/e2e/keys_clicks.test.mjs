// End-to-end in the real window: every key and click lands where the user meant. Typed with
// xdotool at a person's pace, files checked on disk: keys after a native menu item chosen with the
// mouse, buttons that must not keep the keyboard, clicks in the editor pane outside its text,
// the Edit menu's Select All, an image pasted from the X clipboard, rows and tabs that must not
// move under the pointer, Escape on the tree's popups, each document's own scroll, and the
// smaller cases (a selection dragged inside the editor, no engine menu, a name with a separator, fenced
// code holding a fence).
// Usage: node e2e/keys_clicks.test.mjs <scrivlane binary> [--shots folder]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, encodePng, holdClipboard, windowTestArgs, tempHome } from './harness.mjs';
import { pageActions, runDriven, stagedActions } from './user_driver.mjs';

const { binary, shots } = windowTestArgs('keys e2e');

const home = tempHome();
const ws = join(home.docs, 'scrivlane');
const longText = Array.from({ length: 200 }, (_, i) => `line ${i + 1}`).join('\n');
const files = {
  'Alpha.md': '',
  'Beta.md': 'Beta text.',
  'Pics.md': 'Pictures:',
  'Gamma.md': Array.from({ length: 300 }, (_, i) => `gamma ${i + 1}`).join('\n'),
  'Gone.md': 'Soon removed behind the window.',
  'Longnote.md': longText,
  'Drag.md': 'one two three\nfour five six\nseven\n',
  'Margins.md': Array.from({ length: 12 }, (_, i) => `row ${i + 1}`).join('\n'),
  'Other.md': Array.from({ length: 120 }, (_, i) => `other ${i + 1}`).join('\n'),
  'box/inside.md': 'Inside.',
};
for (const [rel, text] of Object.entries(files)) {
  mkdirSync(join(ws, rel, '..'), { recursive: true });
  writeFileSync(join(ws, rel), text);
}
const read = (rel) => (existsSync(join(ws, rel)) ? readFileSync(join(ws, rel), 'utf8') : null);

// A small red PNG, for the clipboard.
function png() {
  const rows = Buffer.alloc(4 * 13);
  for (let y = 0; y < 4; y++) for (let x = 0; x < 4; x++) rows.set([255, 0, 0], y * 13 + 1 + x * 3);
  return encodePng(4, 4, rows);
}
const imageFile = join(home.root, 'copied.png');
writeFileSync(imageFile, png());
const CODE = 'function f() {\n  return 1;\n}\n```\nconst x = 2;';

// Where GTK draws the menu bar and its menus, from the window's top-left corner (1200×800 at the
// screen's corner, no window manager): titles in the header bar, items in the popover below.
const MENU = {
  edit: { wx: 149, wy: 28 },
  view: { wx: 191, wy: 28 },
  redo: { wx: 165, wy: 102 },
  cut: { wx: 165, wy: 146 },
  selectAll: { wx: 165, wy: 234 },
  theme: { wx: 217, wy: 175 },
  focus: { wx: 217, wy: 205 },
};

const page = `
  ${pageActions}
  ${stagedActions}
  const MENU = ${JSON.stringify(MENU)};
  const $ = (s) => document.querySelector(s);
  const row = (name) => $('.t-row[data-name="' + name + '"]');
  const folder = (key) => $('.t-row[data-key="' + key + '"]');
  const tab = () => $('.tbar-tab.on')?.dataset.path ?? '';
  const pos = () => $('.sb-pos')?.textContent ?? '';
  const lines = () => [...document.querySelectorAll('.pane-editor .cm-line')];
  const inEditor = () => Boolean(document.activeElement?.closest('.cm-editor'));
  const actions = [];
  window.__scrivlane.listen('scrivlane://menu-action', (id) => actions.push(id));
  const menu = async (title, item, id) => {
    const before = actions.length;
    act({ act: 'window-click', path: [MENU[title], MENU[item]] });
    if (id) await until(() => actions.length > before && actions.at(-1) === id, 30000).catch(() => { throw new Error('no menu action ' + id + ' (' + actions.join() + ')'); });
    await sleep(300);
  };
  window.addEventListener('DOMContentLoaded', async () => {
    await until(() => row('Alpha'), 30000);
    await sleep(800);
    await stageRun('menus', async () => {
      await open('Alpha');
      cases.openedFocus = inEditor();
      click(lines()[0]);
      type('AAA');
      await menu('view', 'theme', 'theme');
      type('BBB');
      await menu('edit', 'redo', 'redo');
      type('CCC');
      key('ctrl+shift+z');
      type('DDD');
      await settle();
      cases.menuFocus = focusName();
      await sleep(1200);
    });
    await stageRun('buttons', async () => {
      const before = document.querySelectorAll('.t-row').length;
      click($('.rail-btn[data-action="new-doc"]'));
      await until(() => tab().includes('/未命名'));
      await sleep(300);
      cases.newFocus = focusName();
      type('# Trip');
      key('Return');
      type('went far');
      // Until the keys show, as a person waits: a click overtakes keys the engine still holds.
      await until(() => lines().map((l) => l.textContent).join('|') === '# Trip|went far', 30000).catch(() => null);
      await sleep(1500);
      cases.newRows = document.querySelectorAll('.t-row').length - before;
      // A button that does not open a document keeps nothing either.
      await open('Beta');
      click($('.rail-btn[data-action="outline"]'));
      await sleep(400);
      cases.afterRail = focusName();
      click($('.rail-btn[data-action="outline"]'));
      await sleep(400);
      // A click on the status bar takes the keyboard from the editor; the open note's own row gives it back.
      click($('.sb-pos'));
      await until(() => !inEditor(), 8000).catch(() => null);
      cases.afterStatus = focusName();
      click(row('Beta'));
      await until(inEditor, 8000).catch(() => null);
      cases.ownRow = focusName();
    });
    await stageRun('margins', async () => {
      await open('Margins');
      // The eye's zone at the pane's top-left: a click at the first line's start.
      const first = lines()[0].getBoundingClientRect();
      act({ act: 'click', x: first.left + 1, y: first.top + first.height / 2 });
      await settle();
      type('Q');
      await until(() => lines()[0].textContent === 'Qrow 1', 30000).catch(() => null);
      // A click in the pane's left margin, beside the fifth line.
      const pane = $('.pane-editor').getBoundingClientRect();
      const fifth = lines()[4].getBoundingClientRect();
      act({ act: 'click', x: pane.left + 14, y: fifth.top + fifth.height / 2 });
      await sleep(300);
      type('M');
      await until(() => lines()[4].textContent === 'Mrow 5', 30000).catch(() => null);
      // A drag from the start of the second line to the end of the third selects them.
      const second = lines()[1].getBoundingClientRect();
      const third = lines()[2];
      const range = document.createRange();
      range.selectNodeContents(third);
      const end = range.getBoundingClientRect();
      act({ act: 'drag', from: { x: second.left + 1, y: second.top + second.height / 2 }, to: { x: end.right + 1, y: end.top + end.height / 2 } });
      await sleep(300);
      type('S');
      await settle();
      await sleep(1200);
    });
    await stageRun('select-all', async () => {
      await open('Gamma');
      key('ctrl+End');
      // Each step waits for the last one's effect: on a loaded machine the menu's clicks come late, and
      // a key still on its way when the menu acts lands after it (here, undoing the selection).
      await until(() => inEditor() && pos().startsWith('300:'), 30000).catch(() => null);
      await menu('edit', 'selectAll');
      await until(() => getSelection().toString().length > 100, 30000).catch(() => null);
      await menu('edit', 'cut');
      await until(() => lines().length === 1, 30000).catch(() => null);
      type('fresh');
      await settle();
      await sleep(1200);
    });
    await stageRun('rows', async () => {
      // An error banner over the tree: the note behind a row was removed.
      report({ step: 'remove', rel: 'Gone.md' });
      await sleep(500);
      click(row('Gone'));
      await until(() => $('.error-banner'));
      await sleep(300);
      const betaTop = row('Beta').getBoundingClientRect().top;
      click(row('Beta'), { double: true });
      await until(() => $('.t-rename'), 5000).catch(() => null);
      cases.renameRow = $('.t-rename')?.closest('.t-row')?.dataset.name ?? null;
      cases.betaMoved = row('Beta') ? row('Beta').getBoundingClientRect().top - betaTop : null;
      key('Escape');
      await sleep(300);
      // A tab's × holds its place while the pointer is over the tab.
      await open('Longnote');
      const longTab = () => $('.tbar-tab[data-path$="/Longnote.md"]');
      const closeBox = () => { const r = longTab().querySelector('.tbar-close').getBoundingClientRect(); return [r.left, r.top].join(','); };
      const still = closeBox();
      const label = longTab().getBoundingClientRect();
      act({ act: 'move', x: label.left + 6, y: label.top + label.height / 2 });
      await until(() => longTab().matches(':hover'), 5000).catch(() => null);
      await sleep(300);
      cases.tabHover = [still, closeBox()];
    });
    await stageRun('scroll', async () => {
      // Longnote is open: its end, then another note, then back.
      click(lines()[2]);
      await sleep(300);
      key('ctrl+End');
      await until(() => pos().startsWith('200:'), 30000).catch(() => null);
      await sleep(600);
      await open('Other');
      const scroller = () => $('.pane-editor .cm-scroller');
      cases.otherScroll = scroller().scrollTop;
      cases.otherPos = pos();
      await open('Longnote');
      await sleep(300);
      const last = lines().find((l) => l.textContent === 'line 200');
      const box = scroller().getBoundingClientRect();
      const r = last?.getBoundingClientRect();
      cases.backShowsCaret = Boolean(r && r.top >= box.top && r.bottom <= box.bottom);
      cases.backPos = pos();
    });
    await stageRun('escape', async () => {
      click(row('Beta').querySelector('.t-more'));
      await until(() => $('.t-menu'));
      await sleep(300);
      key('Escape');
      await until(() => !$('.t-menu'), 8000).catch(() => null);
      cases.menuAfterEsc = $('.t-menu') !== null;
      if (cases.menuAfterEsc) { click(row('Beta')); await sleep(300); }
      click(folder('box/').querySelector('.t-more'));
      await until(() => $('.t-menu'));
      click([...document.querySelectorAll('.t-menu button')].find((b) => b.textContent === '删除'));
      await until(() => $('.del-folder-card'));
      await sleep(400);
      key('Escape');
      await until(() => !$('.del-folder-card'), 8000).catch(() => null);
      cases.dialogAfterEsc = $('.del-folder-card') !== null;
      if (cases.dialogAfterEsc) click([...document.querySelectorAll('.del-folder-card button')].find((b) => b.textContent === '取消'));
      await sleep(300);
    });
    await stageRun('image', async () => {
      await open('Pics');
      key('ctrl+End', 'Return');
      for (const kind of ['image', 'file']) {
        report({ step: 'clipboard', kind });
        await sleep(1500);
        key('ctrl+v');
        await until(() => document.querySelector('.cm-content').textContent.split('![图片](').length > (kind === 'image' ? 1 : 2), 8000).catch(() => null);
        key('End', 'Return');
        await sleep(300);
      }
      await settle();
      await sleep(1200);
    });
    await stageRun('drag', async () => {
      await open('Drag');
      // The word "two", selected by a double-click, dragged to the end of the third line.
      const words = document.createRange();
      words.setStart(lines()[0].firstChild, 4);
      words.setEnd(lines()[0].firstChild, 7);
      const word = words.getBoundingClientRect();
      act({ act: 'click', x: word.left + word.width / 2, y: word.top + word.height / 2, double: true });
      await until(() => getSelection().toString() === 'two', 8000);
      await sleep(400);
      const third = document.createRange();
      third.selectNodeContents(lines()[2]);
      const end = third.getBoundingClientRect();
      act({ act: 'drag', holdMs: 400, from: { x: word.left + word.width / 2, y: word.top + word.height / 2 }, to: { x: end.right + 2, y: end.top + end.height / 2 } });
      await settle();
      await sleep(1500);
    });
    await stageRun('smaller', async () => {
      // The engine's own menu: a right click on the tree's empty space.
      const treeBox = $('.file-tree').getBoundingClientRect();
      report({ step: 'popups-before' });
      await sleep(300);
      act({ act: 'click', x: treeBox.left + 60, y: treeBox.bottom - 40, button: 3 });
      await sleep(1200);
      report({ step: 'popups' });
      await sleep(800);
      key('Escape');
      await sleep(300);
      // A name with a separator.
      click(row('Beta'), { double: true });
      await until(() => $('.t-rename'));
      key('ctrl+a');
      type('a/b');
      key('Return');
      // On a loaded machine the refusal can take longer than a fixed pause.
      await until(() => ($('.error-banner')?.textContent ?? '').includes('/'), 8000).catch(() => {});
      cases.slashError = $('.error-banner')?.textContent ?? '';
      // Code holding a fence, pasted as plain text.
      await open('Alpha');
      key('ctrl+End', 'Return');
      report({ step: 'clipboard', kind: 'code' });
      await sleep(1500);
      key('ctrl+v');
      await settle();
      await sleep(1500);
      act({ act: 'shot', name: 'end' });
    });
    report({ step: 'cases', ...cases, stalled });
    await finish();
  });
`;

let display = null;
let xclip = null;
let popups = null;
const putOnClipboard = (kind) => {
  xclip?.kill();
  const [target, data] =
    kind === 'image' ? ['image/png', readFileSync(imageFile)]
    : kind === 'file' ? ['text/uri-list', `file://${imageFile}\r\n`]
    : ['UTF8_STRING', CODE];
  xclip = holdClipboard(display, target, data);
};
const windowsNow = () =>
  execFileSync('xwininfo', ['-root', '-children', '-display', display], { encoding: 'utf8' })
    .split('\n').filter((l) => /^\s+0x/.test(l) && !/1x1\+/.test(l)).length;
let windowsBefore = null;

const { check, conclude, ranThrough } = checklist();
const result = await runDriven({
  binary,
  home,
  pageScript: page,
  shots,
  timeoutMs: 240000,
  onDisplay: (d) => (display = d),
  onLine: (line) => {
    if (line.step === 'remove') rmSync(join(ws, line.rel));
    if (line.step === 'clipboard') putOnClipboard(line.kind);
    if (line.step === 'popups-before') windowsBefore = windowsNow();
    if (line.step === 'popups') popups = windowsNow() - windowsBefore;
  },
});
xclip?.kill();
ranThrough(result, home, 'keys e2e');
const c = result.lines.filter((l) => l.step === 'cases').at(-1) ?? {};
for (const l of result.lines.filter((l) => l.step === 'page-error')) console.log('page error:', l.message);
check(result.driverErrors.length === 0, `xdotool did every action ${result.driverErrors.join('; ')}`);
for (const s of c.stalled ?? []) console.log('stalled:', s);
check(read('Alpha.md')?.startsWith('AAABBBCCCDDD'), `1. keys after a menu item chosen with the mouse and after Ctrl+Shift+Z reach the editor (${JSON.stringify(read('Alpha.md'))}, focus ${c.menuFocus})`);
const made = readdirSync(ws).filter((n) => n.startsWith('未命名') || n === 'Trip.md');
check(c.newRows === 1 && JSON.stringify(made) === '["Trip.md"]' && read('Trip.md') === '# Trip\nwent far' && /cm-content/.test(c.newFocus ?? ''), `2. "+" makes one note and the keys go into it (${JSON.stringify(made)}, ${JSON.stringify(read('Trip.md'))}, focus ${c.newFocus})`);
check(c.openedFocus === true, '2. a note opened from the tree has the keyboard');
check(!/BUTTON/.test(c.afterRail ?? 'BUTTON'), `2. a rail button keeps no focus after its click (${c.afterRail})`);
check(!/cm-content/.test(c.afterStatus ?? 'cm-content') && /cm-content/.test(c.ownRow ?? ''), `2. the open note's own row gives the keyboard back to its editor (${c.afterStatus} → ${c.ownRow})`);
check(read('Margins.md') === 'Qrow 1\nS\nrow 4\nMrow 5\n' + Array.from({ length: 7 }, (_, i) => `row ${i + 6}`).join('\n'), `3. clicks at the first line's start and in the pane's margin place the caret, a drag from there selects (${JSON.stringify(read('Margins.md'))})`);
check(read('Gamma.md') === 'fresh', `4. 编辑 → 全选 then 剪切 from the menu act on the editor (${JSON.stringify(read("Gamma.md")?.slice(-80))})`);
check(c.renameRow === 'Beta' && c.betaMoved === 0, `6. a double-click under an error banner renames the row clicked (${c.renameRow}, moved ${c.betaMoved} px)`);
check(c.tabHover !== undefined && c.tabHover[0] === c.tabHover[1], `6. a tab's × stays put under the pointer (${JSON.stringify(c.tabHover)})`);
check(c.otherScroll === 0 && c.otherPos === '1:1', `8. a note opened after another's end shows its start (scrollTop ${c.otherScroll}, ${c.otherPos})`);
check(c.backShowsCaret === true && c.backPos === '200:9', `8. a note returned to shows its caret (${c.backPos})`);
check(c.menuAfterEsc === false, '7. Escape closes the tree\'s ⋯ menu');
check(c.dialogAfterEsc === false && existsSync(join(ws, 'box/inside.md')), '7. Escape closes the folder-delete dialog, deleting nothing');
const other = read('Pics.md') ?? '';
const links = [...other.matchAll(/!\[图片\]\((images\/[^)]+)\)/g)].map((m) => m[1]);
check(links.length === 2 && links.every((l) => existsSync(join(ws, l))), `5. an image and a copied image file pasted become stored images and links (${JSON.stringify(other)})`);
check(read('Drag.md') === 'one  three\nfour five six\nseventwo\n', `9. a selection dragged inside the editor moves there, nothing left behind (${JSON.stringify(read('Drag.md'))})`);
check(popups === 0, `9. a right click outside the editor opens no engine menu (${popups} new windows)`);
check(existsSync(join(ws, 'Beta.md')) && !existsSync(join(ws, 'b.md')) && /\//.test(c.slashError ?? ''), `9. a name with "/" is refused with an error (${c.slashError})`);
check((read('Alpha.md') ?? '').includes('\n````\n' + CODE + '\n````\n'), `9. pasted code holding a fence gets a longer fence (${JSON.stringify(read('Alpha.md'))})`);
conclude(home, result.stderr);
