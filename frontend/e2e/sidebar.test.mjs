// End-to-end in the real window, as a user works the sidebar with mouse and keys (xdotool): open a
// note from the tree, the outline follows the text and jumps to a heading, rename by double click,
// drag an open note into a folder (its tab follows), archive, delete with confirmation (a note
// inline, a folder through its dialog), and Ctrl+K search then open. Checks the files on disk.
// Usage: node e2e/sidebar.test.mjs <scrivlane binary> [--shots folder]
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, windowTestArgs, tempHome } from './harness.mjs';
import { pageActions, runDriven } from './user_driver.mjs';

const { binary, shots } = windowTestArgs('sidebar e2e');

const home = tempHome();
const ws = join(home.docs, 'scrivlane');
const files = {
  'Plans.md': '# Plans\n\nIntro.\n\n## First\n\nOne.\n\n## Second\n\nTwo.\n\nSetext\n---\n\nEnd.',
  'inbox/Idea.md': 'An idea.',
  'projects/Road.md': 'The road.',
  'Keep.md': 'Keep this.',
  'Trash me.md': 'Bye.',
  'old/gone.md': 'Old.',
};
for (const [rel, text] of Object.entries(files)) {
  mkdirSync(join(ws, rel, '..'), { recursive: true });
  writeFileSync(join(ws, rel), text);
}

const page = `
  ${pageActions}
  const row = (name) => document.querySelector('.t-row[data-name="' + name + '"]');
  const folder = (key) => document.querySelector('.t-row[data-key="' + key + '"]');
  const tab = () => document.querySelector('.tbar-tab.on')?.dataset.path ?? '';
  const tabs = () => [...document.querySelectorAll('.tbar-tab')].map((t) => t.dataset.path.split('/scrivlane/')[1]);
  const outline = () => [...document.querySelectorAll('.o-row')].map((r) => r.textContent);
  // The first row's distinct boxes, frame by frame, until the panel has its full width.
  const boxesWhileOpening = async (panel) => {
    const boxes = new Set();
    for (let i = 0; i < 100; i++) {
      const r = panel.querySelector('.o-row').getBoundingClientRect();
      boxes.add([r.left, r.top, r.width].join(','));
      if (panel.getBoundingClientRect().width >= parseFloat(panel.style.width)) break;
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    return [...boxes];
  };
  let stage = 'start';
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      await until(() => row('Plans'), 30000);
      await sleep(500);
      report({ step: 'tree', rows: document.querySelectorAll('.t-row').length });

      stage = 'open';
      click(row('Plans'));
      await until(() => tab().endsWith('/Plans.md'));
      report({ step: 'opened', tab: tab(), editor: document.querySelector('.cm-line')?.textContent });

      stage = 'outline';
      click(document.querySelector('.rail-btn[data-action="outline"]'));
      await until(() => outline().length >= 4);
      report({ step: 'outline', rows: outline(), boxes: await boxesWhileOpening(document.querySelector('.panel-outline')) });
      const second = [...document.querySelectorAll('.o-row')].find((r) => r.textContent.includes('Second'));
      await steady(second);
      click(second);
      await until(() => document.querySelector('.sb-pos')?.textContent.startsWith('9:'));
      await sleep(200);
      report({ step: 'jumped', pos: document.querySelector('.sb-pos').textContent, cur: document.querySelector('.o-row.cur')?.textContent });
      act({ act: 'key', keys: ['ctrl+End', 'Return', 'Return'] });
      act({ act: 'type', text: '## Added' });
      await until(() => outline().some((t) => t.includes('Added')));
      report({ step: 'follows', rows: outline() });
      act({ act: 'shot', name: '1-outline' });

      stage = 'rename';
      click(row('Idea'), { double: true });
      await until(() => document.querySelector('.t-rename'));
      act({ act: 'key', keys: ['ctrl+a'] });
      act({ act: 'type', text: 'Concept' });
      act({ act: 'key', keys: ['Return'] });
      await until(() => row('Concept'));
      report({ step: 'renamed', gone: row('Idea') === null });

      stage = 'drag';
      click(row('Road'));
      await until(() => tab().endsWith('/projects/Road.md'));
      stage = 'dragging';
      act({ act: 'drag', from: at(row('Road')), to: at(folder('inbox/')) });
      await until(() => tab().endsWith('/inbox/Road.md'));
      await until(() => row('Road')?.dataset.path.endsWith('/inbox/Road.md'));
      report({ step: 'dragged', tab: tab(), tabs: tabs() });
      act({ act: 'shot', name: '2-dragged' });
      // The press on the row took the keyboard from the editor; the next key still belongs to the
      // note, a space too (on the page itself it would scroll).
      act({ act: 'type', text: ' Moved ' });
      await until(() => document.querySelector('.cm-content').textContent.includes('Moved The road'));
      await sleep(1500);

      stage = 'archive';
      click(row('Keep').querySelector('.t-more'));
      await until(() => document.querySelector('.t-menu'));
      click([...document.querySelectorAll('.t-menu button')].find((b) => b.textContent === '存档'));
      await until(() => row('Keep')?.dataset.path.endsWith('/Archive/Keep.md'));
      report({ step: 'archived', archiveFirst: document.querySelector('.t-folder')?.dataset.key });

      stage = 'delete';
      click(row('Trash me').querySelector('.t-more'));
      await until(() => document.querySelector('.t-menu'));
      click([...document.querySelectorAll('.t-menu button')].find((b) => b.textContent === '删除'));
      await until(() => document.querySelector('.t-row.confirming .t-confirm'));
      await sleep(1000);
      act({ act: 'shot', name: '3-confirm' });
      const stillThere = row('Trash me') !== null;
      click(document.querySelector('.t-row.confirming .t-confirm'));
      await until(() => row('Trash me') === null);
      report({ step: 'deleted', askedFirst: stillThere });

      stage = 'folder-delete';
      click(folder('old/').querySelector('.t-more'));
      await until(() => document.querySelector('.t-menu'));
      click([...document.querySelectorAll('.t-menu button')].find((b) => b.textContent === '删除'));
      const card = await until(() => document.querySelector('.del-folder-card'));
      const question = card.textContent;
      await sleep(1000);
      act({ act: 'shot', name: '4-folder-dialog' });
      click([...card.querySelectorAll('button')].find((b) => b.textContent === '一并删除'));
      await until(() => folder('old/') === null);
      report({ step: 'folder-deleted', question });

      stage = 'search';
      act({ act: 'key', keys: ['ctrl+k'] });
      await until(() => document.activeElement?.classList.contains('ts-field'));
      act({ act: 'type', text: 'conc' });
      await until(() => document.querySelector('.ts-item'));
      await sleep(300);
      const results = [...document.querySelectorAll('.ts-item .ts-rel')].map((i) => i.textContent);
      act({ act: 'shot', name: '5-search' });
      act({ act: 'key', keys: ['Return'] });
      await until(() => tab().endsWith('/inbox/Concept.md'));
      report({ step: 'searched', results, tab: tab(), open: document.querySelector('.note-search') !== null });
    } catch (e) {
      act({ act: 'shot', name: 'failed' });
      await sleep(1500);
      report({ step: 'failed', message: stage + ': ' + String(e && e.message || e) + ' ' + (document.querySelector('.error-banner')?.textContent ?? '') });
    }
    await finish();
  });
`;

const { check, conclude, ranThrough } = checklist();
const result = await runDriven({ binary, home, pageScript: page, shots, timeoutMs: 90000 });
const by = ranThrough(result, home, 'sidebar e2e');
for (const l of result.lines.filter((l) => l.step === 'page-error')) console.log('page error:', l.message);
check(result.driverErrors.length === 0, `xdotool did every action ${result.driverErrors.join('; ')}`);
check(by('tree')?.rows >= 8, `the tree shows the workspace (${by('tree')?.rows} rows)`);
check(by('opened')?.editor === '# Plans', 'a click on a note opens it in the editor');
check(JSON.stringify(by('outline')?.rows) === JSON.stringify(['H1Plans', 'H2First', 'H2Second', 'H2Setext']), `the outline lists the headings (${JSON.stringify(by('outline')?.rows)})`);
check(by('outline')?.boxes.length === 1, `the outline's rows hold their place while the panel opens (${JSON.stringify(by('outline')?.boxes)})`);
check(by('jumped')?.cur === 'H2Second', `a heading's row moves the cursor there (${by('jumped')?.pos}) and marks it current`);
check(by('follows')?.rows.at(-1) === 'H2Added', 'a heading typed shows in the outline');
check(existsSync(join(ws, 'inbox/Concept.md')) && !existsSync(join(ws, 'inbox/Idea.md')) && by('renamed')?.gone, 'a double click renames the note on disk and in the tree');
check(existsSync(join(ws, 'inbox/Road.md')) && !existsSync(join(ws, 'projects/Road.md')), 'the dragged note moved into the folder on disk');
check(by('dragged')?.tab.endsWith('/inbox/Road.md') && by('dragged')?.tabs.includes('inbox/Road.md') && !by('dragged')?.tabs.includes('projects/Road.md'), `its open tab follows (${JSON.stringify(by('dragged')?.tabs)})`);
check(readFileSync(join(ws, 'inbox/Road.md'), 'utf8') === ' Moved The road.', `every key typed after the drag reaches the moved note (${JSON.stringify(readFileSync(join(ws, 'inbox/Road.md'), 'utf8'))})`);
check(existsSync(join(ws, 'Archive/Keep.md')) && !existsSync(join(ws, 'Keep.md')), 'archiving moves the note into Archive');
check(by('archived')?.archiveFirst === 'Archive/', 'the Archive folder comes first');
check(by('deleted')?.askedFirst && !existsSync(join(ws, 'Trash me.md')), 'a note is deleted after its inline confirmation');
check(by('folder-deleted')?.question.includes('删除文件夹「old」？') && by('folder-deleted')?.question.includes('该文件夹包含 1 篇文档。'), `the folder dialog asks first (${by('folder-deleted')?.question})`);
check(!existsSync(join(ws, 'old')), 'the folder is gone after "一并删除"');
check(JSON.stringify(by('searched')?.results) === JSON.stringify(['inbox/Concept.md']), `Ctrl+K finds the note, only notes (${JSON.stringify(by('searched')?.results)})`);
check(by('searched')?.tab.endsWith('/inbox/Concept.md') && by('searched')?.open === false, 'Enter opens it and closes the search');
check(readFileSync(join(ws, 'Plans.md'), 'utf8').endsWith('\n\n## Added'), 'what was typed is saved');
conclude(home, result.stderr);
