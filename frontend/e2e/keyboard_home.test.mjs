// End-to-end in the real window: the keyboard is where the user types, and nothing they cannot see
// takes their keys. Typed with xdotool at a person's pace, files checked on disk: undo and redo in
// the note search leave the note alone; after Escape in the search, a rename committed in the status
// bar or the tree, the about page and the syntax guide closed, keys reach the editor; the preview-only
// view takes no keys and the split view comes back with the caret in view; the tree's export button
// opens the export; the pinned format stack covers no text; the conflict banner moves nothing; a note
// changed on disk keeps the preview's scroll; the editor follows the preview scrolled far down a long
// note and back; light and dark screenshots with --shots.
// Usage: node e2e/keyboard_home.test.mjs <scrivlane binary> [--shots folder]
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, windowTestArgs, tempHome } from './harness.mjs';
import { pageActions, runDriven, stagedActions } from './user_driver.mjs';

const { binary, shots } = windowTestArgs('keyboard e2e');

const home = tempHome();
const ws = join(home.docs, 'scrivlane');
const longText = Array.from({ length: 300 }, (_, i) => `Paragraph ${i + 1} of a long note.`).join('\n\n');
const files = {
  'Notes.md': 'Start\n',
  'Other.md': 'Other.',
  'Long.md': longText,
};
for (const [rel, text] of Object.entries(files)) {
  mkdirSync(join(ws, rel, '..'), { recursive: true });
  writeFileSync(join(ws, rel), text);
}
const read = (rel) => (existsSync(join(ws, rel)) ? readFileSync(join(ws, rel), 'utf8') : null);

const page = `
  ${pageActions}
  ${stagedActions}
  const $ = (s) => document.querySelector(s);
  const row = (name) => $('.t-row[data-name="' + name + '"]');
  const tab = () => $('.tbar-tab.on')?.dataset.path ?? '';
  const inEditor = () => Boolean(document.activeElement?.closest('.cm-editor'));
  const editorText = () => [...document.querySelectorAll('.pane-editor .cm-line')].map((l) => l.textContent).join('\\n');
  const openSettings = async () => {
    click($('.rail-btn[data-action="settings"]'));
    await until(() => $('.sys-pop.open'));
    await sleep(200);
  };
  // Both schemes, for the screenshots looked at.
  const shotBoth = async (name) => {
    act({ act: 'shot', name: name + '-light' });
    await settle();
    document.documentElement.dataset.theme = 'dark';
    await sleep(300);
    act({ act: 'shot', name: name + '-dark' });
    await settle();
    document.documentElement.dataset.theme = 'light';
    await sleep(200);
  };
  window.addEventListener('DOMContentLoaded', async () => {
    await until(() => row('Notes'), 30000);
    await sleep(800);

    await stageRun('export-button', async () => {
      await open('Notes');
      const button = [...document.querySelectorAll('.panel-head button')].find((b) => b.title.startsWith('导出文件'));
      click(button);
      await settle();
      await sleep(300);
      cases.exportOpen = $('.export-pop') !== null;
      key('Escape');
      await settle();
    });

    await stageRun('search-undo', async () => {
      click([...document.querySelectorAll('.pane-editor .cm-line')].at(-1));
      key('ctrl+End');
      type('abc');
      await settle();
      key('ctrl+k');
      await until(() => document.activeElement?.classList.contains('ts-field'));
      type('xy');
      key('ctrl+z');
      await settle();
      cases.fieldAfterUndo = document.activeElement?.value;
      cases.editorAfterFieldUndo = editorText();
      key('ctrl+shift+z');
      await settle();
      cases.fieldAfterRedo = document.activeElement?.value;
      key('Escape');
      await settle();
      cases.focusAfterSearchEscape = focusName();
      type('q');
      await settle();
      await sleep(1500);
    });

    await stageRun('rename-status', async () => {
      click($('.sb-name'), { double: true });
      await until(() => document.activeElement?.classList.contains('sb-rename'));
      key('ctrl+a');
      type('Renamed');
      key('Return');
      await until(() => tab().endsWith('/Renamed.md'));
      await settle();
      cases.focusAfterStatusRename = focusName();
      type('r');
      await settle();
      await sleep(1500);
    });

    await stageRun('rename-tree', async () => {
      await steady(row('Other'));
      click(row('Other'), { double: true });
      await until(() => $('.t-rename'));
      key('ctrl+a');
      type('Other2');
      key('Return');
      await until(() => row('Other2'));
      await settle();
      cases.focusAfterTreeRename = focusName();
      type('s');
      await settle();
      await sleep(1500);
    });

    await stageRun('about', async () => {
      await openSettings();
      click($('.foot-about'));
      await until(() => $('.about-pop.open'));
      await sleep(500);
      cases.aboutSelection = String(getSelection());
      await shotBoth('about');
      key('Escape');
      await settle();
      cases.focusAfterAbout = focusName();
      type('t');
      await settle();
    });

    await stageRun('syntax', async () => {
      await openSettings();
      click($('.foot-syntax'));
      await until(() => $('.syn-modal'));
      const img = $('#sec-media img');
      img.scrollIntoView();
      await until(() => img.complete);
      cases.guideImageWidth = img.naturalWidth;
      await sleep(300);
      await shotBoth('syntax-image');
      key('Escape');
      await settle();
      cases.focusAfterGuide = focusName();
      type('u');
      await settle();
      await sleep(1500);
    });

    await stageRun('preview-only', async () => {
      await open('Long');
      key('ctrl+End');
      type('END');
      await settle();
      key('ctrl+backslash', 'ctrl+backslash');
      await until(() => $('main.mode-preview'));
      await sleep(400);
      type('zz');
      key('BackSpace', 'BackSpace', 'BackSpace');
      await settle();
      key('ctrl+backslash');
      await until(() => $('main.mode-split'));
      await sleep(800);
      const cursor = [...document.querySelectorAll('.pane-editor .cm-line')].find((l) => l.textContent.endsWith('long note.END'))?.getBoundingClientRect();
      const pane = $('.pane-editor .cm-scroller').getBoundingClientRect();
      cases.caretInView = Boolean(cursor && cursor.top >= pane.top && cursor.bottom <= pane.bottom);
      cases.focusAfterPreviewOnly = focusName();
      type('Y');
      await settle();
      await sleep(1500);
    });

    await stageRun('preview-scroll', async () => {
      const scroller = $('.pane-preview .preview');
      scroller.scrollTop = scroller.scrollHeight / 2;
      await sleep(600);
      const top = scroller.getBoundingClientRect().top;
      const firstShown = () => [...document.querySelectorAll('.pane-preview .md-block')].find((b) => b.getBoundingClientRect().bottom > top + 1)?.textContent;
      const before = { scroll: scroller.scrollTop, block: firstShown() };
      const count = $('.sb-count').textContent;
      act({ act: 'write', rel: 'Long.md', append: '\\n\\nAppended by another program.' });
      // The end of the note is far from the view, its blocks out of the page: the count tells.
      await until(() => $('.sb-count').textContent !== count, 15000);
      await sleep(800);
      cases.previewScroll = { before, after: { scroll: scroller.scrollTop, block: firstShown() } };
    });

    await stageRun('scroll-sync', async () => {
      // The preview's scroll bar dragged far down the long note and back up: the editor follows,
      // with the paragraph at the preview's middle a third down its own pane.
      const scroller = $('.pane-preview .preview');
      const editor = $('.pane-editor .cm-scroller');
      const paragraph = (els, y) => Number(/Paragraph (\\d+)/.exec(els.filter((el) => el.getBoundingClientRect().top <= y && /Paragraph \\d+/.test(el.textContent)).at(-1)?.textContent ?? '')?.[1] ?? NaN);
      cases.scrollSync = [];
      for (const share of [0.9, 0.1, 0.6]) {
        scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) * share;
        await sleep(2000);
        const p = scroller.getBoundingClientRect();
        const e = editor.getBoundingClientRect();
        cases.scrollSync.push({
          preview: paragraph([...document.querySelectorAll('.pane-preview .md-block')], p.top + p.height / 2),
          editor: paragraph([...document.querySelectorAll('.pane-editor .cm-line')], e.top + e.height / 3),
        });
      }
    });

    await stageRun('pinned', async () => {
      await open('Renamed');
      act({ act: 'move', ...at($('.fmt-edge')) });
      await until(() => $('.fmt-stack.show'));
      click($('.fmt-pin'));
      await until(() => $('.fmt-stack.pinned'));
      act({ act: 'move', x: innerWidth * 0.3, y: innerHeight * 0.5 });
      await sleep(500);
      const line = document.querySelector('.pane-editor .cm-line');
      const range = document.createRange();
      range.setStart(line.firstChild, 0);
      range.setEnd(line.firstChild, 1);
      cases.pinnedGap = range.getBoundingClientRect().left - $('.fmt-stack').getBoundingClientRect().right;
      await shotBoth('pinned');
      click($('.fmt-pin'));
      await settle();
    });

    await stageRun('banner', async () => {
      click([...document.querySelectorAll('.pane-editor .cm-line')].at(-1));
      key('ctrl+End');
      type('!');
      await settle();
      const bodyTop = $('.body').getBoundingClientRect().top;
      act({ act: 'write', rel: 'Renamed.md', text: 'Changed elsewhere.\\n' });
      await until(() => $('.conflict-banner'), 15000);
      await sleep(400);
      cases.bodyShift = $('.body').getBoundingClientRect().top - bodyTop;
      await shotBoth('banner');
      click($('.conflict-banner [data-choice="keep"]'));
      await until(() => !$('.conflict-banner'));
      await sleep(1500);
    });
    await finish();
  });
`;

const { check, conclude, ranThrough } = checklist();
const result = await runDriven({
  binary,
  home,
  pageScript: page,
  shots,
  timeoutMs: 150000,
  onLine: (line) => {
    if (line.step !== 'do' || line.act !== 'write') return;
    const path = join(ws, line.rel);
    writeFileSync(path, line.text ?? readFileSync(path, 'utf8') + line.append);
  },
});
ranThrough(result, home, 'keyboard e2e');
const cases = result.lines.filter((l) => l.step === 'cases').at(-1) ?? {};
for (const l of result.lines.filter((l) => l.step === 'page-error')) console.log('page error:', l.message);
check(result.driverErrors.length === 0, `xdotool did every action ${result.driverErrors.join('; ')}`);
check(cases.stalled?.length === 0, `every stage ran through ${JSON.stringify(cases.stalled)}`);
check(cases.exportOpen === true, 'the tree panel\'s export button opens the export popover');
check(cases.fieldAfterUndo === '' && cases.fieldAfterRedo === 'xy', `Ctrl+Z and Ctrl+Shift+Z act on the search field (${cases.fieldAfterUndo} / ${cases.fieldAfterRedo})`);
check(cases.editorAfterFieldUndo === 'Start\nabc', `undo in the field leaves the note alone (${JSON.stringify(cases.editorAfterFieldUndo)})`);
for (const [what, name] of [
  ['Escape in the note search', 'focusAfterSearchEscape'],
  ['a rename committed in the status bar', 'focusAfterStatusRename'],
  ['a rename committed in the tree', 'focusAfterTreeRename'],
  ['closing the about page', 'focusAfterAbout'],
  ['closing the syntax guide', 'focusAfterGuide'],
  ['coming back from the preview-only view', 'focusAfterPreviewOnly'],
]) {
  check(cases[name]?.startsWith('DIV.cm-content'), `after ${what} the editor has the keyboard (${cases[name]})`);
}
check(!existsSync(join(ws, 'Notes.md')) && existsSync(join(ws, 'Other2.md')), 'both renames are on disk');
check(read('Renamed.md') === 'Start\nabcqr!', `every key after the search or a rename in the status bar is in the note on disk (${JSON.stringify(read('Renamed.md'))})`);
// A double click on a row opens its note first: the keys after the tree's rename go there.
check(read('Other2.md') === 'stuOther.', `every key after a rename in the tree, the about page or the guide is in the note on disk (${JSON.stringify(read('Other2.md'))})`);
check(cases.aboutSelection === '', `the about page opens with nothing selected (${JSON.stringify(cases.aboutSelection)})`);
check(cases.guideImageWidth > 0, 'the syntax guide\'s picture example shows a picture');
const long = read('Long.md');
check(long === longText + 'ENDY\n\nAppended by another program.', `typing in the preview-only view changed nothing (${JSON.stringify(long?.slice(-50))})`);
check(cases.caretInView === true, 'back in the split view, the caret is in view');
const ps = cases.previewScroll;
check(ps && ps.before.scroll > 1000 && Math.abs(ps.after.scroll - ps.before.scroll) < 4 && ps.after.block === ps.before.block, `a note changed on disk keeps the preview's scroll (${JSON.stringify(ps)})`);
const sync = cases.scrollSync ?? [];
check(sync.length === 3 && sync.every((s) => Math.abs(s.preview - s.editor) <= 2), `the editor follows the preview scrolled far down a long note and back (paragraphs at the preview's middle and a third down the editor: ${JSON.stringify(sync)})`);
check(cases.pinnedGap >= 4, `the pinned format stack leaves the first character of a line free (${cases.pinnedGap} px)`);
check(cases.bodyShift === 0, `the conflict banner floats: the page does not move (${cases.bodyShift} px)`);
conclude(home, result.stderr);
