import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { setBridge } from '../src/lib/bridge';
import { Documents } from '../src/lib/documents/documents.svelte';
import { CLOSE_AGAIN_DISCARDS } from '../src/lib/documents/saveCycle.svelte';
import { openEarly, takeEarly } from '../src/lib/documents/earlyOpen';
import { applyEdits } from '../src/lib/edits';
import type { Edit } from '../src/lib/types';
import { FakeEditor, FakeNative } from './fakeNative';

let native: FakeNative;
let editor: FakeEditor & { states: { has(path: string): boolean } };
let docs: Documents;
let stop: () => void;
const toasts: string[] = [];

function setup(files: Record<string, string>) {
  native = new FakeNative(files);
  setBridge(native);
  // Which paths keep an editor state: those of open documents the editor has shown.
  editor = Object.assign(new FakeEditor(), { states: { has: (path: string) => docs.open.find(path)?.editor != null } });
  docs = new Documents({ toast: (t) => toasts.push(t), typing: () => {}, opened: () => {} });
  docs.workspace = '/w';
  docs.editor.attach(editor);
  // The window as it is with nothing opened yet: the empty untitled page.
  docs.editor.showSomething();
  stop = () => docs.editor.detach();
}

/** The user types: the editor changes, then hands the batch over. */
function type(edits: Edit[]) {
  editor.text = applyEdits(editor.text, edits);
  docs.handleEdits(edits);
  flushSync();
}
const append = (s: string) => type([{ start: editor.text.length, end: editor.text.length, insert: s }]);

/** Two notes open, b.md current. */
async function openTwo() {
  setup({ '/w/a.md': 'A', '/w/b.md': 'B' });
  await open('/w/a.md');
  await open('/w/b.md');
}

async function open(path: string) {
  await settle(docs.openDocument(path));
  flushSync();
}

/** Runs timers until the promise settles (the fake native side answers after timers). */
async function settle<T>(p: Promise<T>): Promise<T> {
  let done = false;
  const r = p.finally(() => (done = true));
  for (let i = 0; i < 200 && !done; i++) await vi.advanceTimersByTimeAsync(5);
  return r;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  toasts.length = 0;
});
afterEach(() => {
  stop();
  setBridge(null);
  vi.useRealTimers();
  localStorage.clear();
});

describe('the save cycle', () => {
  it('saves 800 ms after the last batch, with every batch in', async () => {
    setup({ '/w/a.md': 'hello' });
    await open('/w/a.md');
    append(' w');
    await vi.advanceTimersByTimeAsync(500);
    append('orld');
    await vi.advanceTimersByTimeAsync(790);
    expect(native.commands()).not.toContain('doc_save');
    expect(docs.saveState).toBe('typing');
    expect(docs.tabs[0].dirty).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    expect(native.commands().filter((c) => c === 'doc_save')).toHaveLength(1);
    expect(native.files.get('/w/a.md')).toBe('hello world');
    expect(docs.saveState).toBe('saved');
    expect(docs.savedAt).toMatch(/^\d\d:\d\d$/);
    expect(docs.tabs[0].dirty).toBe(false);
    expect(localStorage.getItem('scrivlane-last')).toBe('/w/a.md');
  });

  it('keeps "typing" when the user typed again while the save ran', async () => {
    setup({ '/w/a.md': '' });
    await open('/w/a.md');
    append('a');
    await vi.advanceTimersByTimeAsync(801);
    append('b'); // the save is still waiting for the native side
    await vi.advanceTimersByTimeAsync(20);
    expect(docs.saveState).toBe('typing');
    expect(docs.tabs[0].dirty).toBe(true);
    await vi.advanceTimersByTimeAsync(900);
    expect(native.files.get('/w/a.md')).toBe('ab');
    expect(docs.saveState).toBe('saved');
  });

  it('flushes before closing a tab and forgets the editor state', async () => {
    await openTwo();
    append('!');
    await settle(docs.closeTab('/w/b.md'));
    const cmds = native.commands();
    expect(cmds.indexOf('doc_save')).toBeLessThan(cmds.indexOf('doc_close'));
    expect(native.files.get('/w/b.md')).toBe('B!');
    expect(docs.tabs.map((t) => t.path)).toEqual(['/w/a.md']);
    expect(docs.currentPath).toBe('/w/a.md');
    expect(editor.states.has('/w/b.md')).toBe(false);
  });

  it('keeps the tab and shows the error when the final save fails', async () => {
    await openTwo();
    append('!');
    native.failNext.set('doc_save', '文件读取失败: No space left on device (os error 28)');
    await settle(docs.closeTab('/w/b.md'));
    expect(docs.tabs.map((t) => t.path)).toEqual(['/w/a.md', '/w/b.md']);
    expect(docs.error).toContain('No space left');
    expect(native.commands()).not.toContain('doc_close');
    expect(await settle(docs.readyToClose())).toBe(true); // the save works now
    expect(native.files.get('/w/b.md')).toBe('B!');
  });

  it('refuses to close the window once when a save fails, then lets it go', async () => {
    setup({ '/w/a.md': 'A' });
    await open('/w/a.md');
    append('!');
    native.failNext.set('doc_save', 'disk gone');
    expect(await settle(docs.readyToClose())).toBe(false);
    expect(docs.error).toBe('disk gone' + CLOSE_AGAIN_DISCARDS);
    native.failNext.set('doc_save', 'disk gone');
    expect(await settle(docs.readyToClose())).toBe(true);
  });

  it('brings the native text back to the editor text after a refused batch', async () => {
    setup({ '/w/a.md': 'abc' });
    await open('/w/a.md');
    native.failNext.set('doc_edit', '编辑批次必须按 start 降序且互不重叠');
    append('1');
    append('2');
    append('3');
    await vi.advanceTimersByTimeAsync(12); // refused; the repair is on its way
    append('4');
    await vi.advanceTimersByTimeAsync(1000);
    expect(docs.error).toMatch(/^编辑/); // the refusal, or a later batch that missed its base
    expect(native.sessions.get('/w/a.md')).toBe('abc1234');
    expect(native.files.get('/w/a.md')).toBe('abc1234');
    expect(docs.saveState).toBe('saved');
  });

  it('a deleted note is not written back by its pending save', async () => {
    await openTwo();
    append('x');
    await settle(docs.deleteNotePath('/w/b.md'));
    await vi.advanceTimersByTimeAsync(2000);
    expect(native.files.has('/w/b.md')).toBe(false);
    expect(native.commands()).not.toContain('doc_save');
    expect(docs.currentPath).toBe('/w/a.md');
    expect(editor.states.has('/w/b.md')).toBe(false);
  });

  it('a new note with a deleted note\'s name shows its own text', async () => {
    setup({ '/w/a.md': 'A', '/w/n.md': 'old text' });
    await open('/w/a.md');
    await open('/w/n.md');
    await open('/w/a.md');
    await settle(docs.deleteNotePath('/w/n.md'));
    native.files.set('/w/n.md', 'new');
    await open('/w/n.md');
    expect(editor.text).toBe('new');
  });
});

describe('order of batches around path changes', () => {
  it('batches made while a rename is in flight reach the renamed note', async () => {
    setup({ '/w/未命名.md': '' });
    await open('/w/未命名.md');
    append('# Plan');
    const rename = docs.renameNote('/w/未命名.md', 'Plan');
    append('\nmore');
    append(' text');
    await settle(rename);
    await vi.advanceTimersByTimeAsync(1000);
    expect(docs.currentPath).toBe('/w/Plan.md');
    expect(docs.tabs.map((t) => t.path)).toEqual(['/w/Plan.md']);
    expect(native.files.get('/w/Plan.md')).toBe('# Plan\nmore text');
    expect(native.files.has('/w/未命名.md')).toBe(false);
    expect(docs.error).toBeNull();
    const edits = native.calls.filter((c) => c.cmd === 'doc_edit').map((c) => c.args.path);
    expect(edits).toEqual(['/w/未命名.md', '/w/Plan.md', '/w/Plan.md']);
  });

  it('follows a heading typed into an untitled note', async () => {
    setup({ '/w/未命名.md': '' });
    await open('/w/未命名.md');
    for (const ch of '# Plan') {
      append(ch);
      docs.autoRename(editor.text.split('\n')[0]);
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(2000);
    expect(docs.currentPath).toBe('/w/Plan.md');
    expect(native.files.get('/w/Plan.md')).toBe('# Plan');
  });

  it('batches made during a move go to the moved note', async () => {
    setup({ '/w/a.md': 'x' });
    await open('/w/a.md');
    append('1');
    const move = docs.moveEntry('/w/a.md', 'sub', false);
    append('2');
    await settle(move);
    await vi.advanceTimersByTimeAsync(1000);
    expect(native.files.get('/w/sub/a.md')).toBe('x12');
    expect(toasts).toContain('已移动到 sub/');
  });

  it('every keystroke typed while an untitled note is made arrives in it', async () => {
    setup({});
    type([{ start: 0, end: 0, insert: 'a' }]);
    type([{ start: 1, end: 1, insert: 'b' }]); // the note is still being made
    type([{ start: 2, end: 2, insert: 'c' }]);
    await vi.advanceTimersByTimeAsync(50);
    flushSync();
    expect(docs.currentPath).toBe('/w/未命名.md');
    expect(editor.text).toBe('abc');
    const creates = native.commands().filter((c) => c === 'note_create');
    expect(creates).toHaveLength(1);
    const edits = native.calls.filter((c) => c.cmd === 'doc_edit');
    expect(edits.map((c) => c.args.edits)).toEqual([[{ start: 0, end: 0, insert: 'abc' }]]);
    append('d');
    await vi.advanceTimersByTimeAsync(1000);
    expect(native.files.get('/w/未命名.md')).toBe('abcd');
  });
});

describe('the untitled page becoming a note', () => {
  /** The user types `ch` at the caret as a keystroke does: the editor hands the batch over, then shows it. */
  function key(ch: string) {
    const state = editor.state();
    const at = state.selection.main.head;
    docs.handleEdits([{ start: at, end: at, insert: ch }], state.doc.length + ch.length);
    editor.setState(state.update({ changes: { from: at, insert: ch }, selection: { anchor: at + ch.length } }).state);
    flushSync();
  }

  it('the first key marks the untitled page unsaved while its note is made', async () => {
    setup({});
    key('h');
    expect(docs.saveDot).toBe('typing');
    await vi.advanceTimersByTimeAsync(1000);
    expect(native.files.get('/w/未命名.md')).toBe('h');
  });

  it('keys typed while the note is made stay in order, the caret after them', async () => {
    setup({});
    key('h');
    key('e');
    await vi.advanceTimersByTimeAsync(3); // the note exists, its opening is under way
    key('l');
    await vi.advanceTimersByTimeAsync(50);
    key('l');
    key('o');
    await vi.advanceTimersByTimeAsync(1000);
    expect(docs.currentPath).toBe('/w/未命名.md');
    expect(editor.text).toBe('hello');
    expect(editor.state().selection.main.head).toBe(5);
    expect(native.files.get('/w/未命名.md')).toBe('hello');
  });

  it('a close right after the first keys waits for the note, then writes them', async () => {
    setup({});
    key('a');
    key('b');
    expect(await settle(docs.readyToClose())).toBe(true);
    expect(native.files.get('/w/未命名.md')).toBe('ab');
  });

  it('a name still waiting for its delay at closing is given, and remembered', async () => {
    setup({ '/w/未命名.md': '' });
    await open('/w/未命名.md');
    append('# Plan');
    docs.autoRename('# Plan');
    expect(await settle(docs.readyToClose())).toBe(true);
    expect(native.files.get('/w/Plan.md')).toBe('# Plan');
    expect(native.files.has('/w/未命名.md')).toBe(false);
    expect(localStorage.getItem('scrivlane-last')).toBe('/w/Plan.md');
  });
});

describe('the remembered last document', () => {
  it.each([
    { name: 'follows a rename', step: () => docs.renameNote('/w/a.md', 'Plan'), last: '/w/Plan.md' },
    { name: 'follows a move', step: () => docs.moveEntry('/w/a.md', 'sub', false), last: '/w/sub/a.md' },
    { name: 'follows archiving', step: () => docs.ops.archivePath('/w/a.md', false), last: '/w/Archive/a.md' },
    { name: 'stays when another note moves', step: () => docs.moveEntry('/w/b.md', 'sub', false), last: '/w/a.md' },
  ])('$name', async ({ step, last }) => {
    setup({ '/w/a.md': 'A', '/w/b.md': 'B' });
    await open('/w/a.md');
    await settle(step());
    expect(docs.error).toBeNull();
    expect(localStorage.getItem('scrivlane-last')).toBe(last);
  });
});

describe('opening documents', () => {
  it('a later open wins; the earlier one only fills the caches', async () => {
    setup({ '/w/a.md': 'A', '/w/b.md': 'B' });
    const a = docs.openDocument('/w/a.md');
    const b = docs.openDocument('/w/b.md');
    await settle(Promise.all([a, b]));
    expect(docs.currentPath).toBe('/w/b.md');
    expect(docs.tabs.map((t) => t.path)).toEqual(['/w/b.md']);
    const before = native.calls.length;
    await open('/w/a.md');
    // Shown from what the page holds: only its file is looked at again.
    expect(native.commands().slice(before)).toEqual(['doc_check']);
    expect(docs.currentPath).toBe('/w/a.md');
    expect(docs.saveState).toBe('saved');
    expect(docs.savedAt).toBe('');
  });

  /** A document of 250 lines, one block per line. */
  function bigDocument(): string[] {
    setup({});
    const lines = Array.from({ length: 250 }, (_, i) => `line ${i}`);
    native.files.set('/w/big.md', lines.join('\n'));
    native.blocksOf = (text) => {
      let start = 0;
      return text.split('\n').map((l, i) => {
        const b = { id: i + 1, start, end: start + l.length, line: i + 1, html: `<p>${l}</p>` };
        start += l.length + 1;
        return b;
      });
    };
    return lines;
  }

  it('a large document shows with its first blocks, then takes all of them, keeping those it drew', async () => {
    const lines = bigDocument();
    await open('/w/big.md');
    expect(native.calls.map((c) => [c.cmd, c.args.first])).toEqual([['doc_open', 200]]);
    const first = docs.blocks;
    expect(first.length).toBe(200);
    expect(editor.text).toBe(lines.join('\n'));
    await vi.waitFor(() => expect(docs.blocks.length).toBe(250));
    expect(docs.blocks.map((b) => b.html)).toEqual(lines.map((l) => `<p>${l}</p>`));
    expect(docs.blocks.slice(0, 200).every((b, i) => b === first[i])).toBe(true);
    // A small document asks for nothing more.
    native.files.set('/w/small.md', 'one\ntwo');
    await open('/w/small.md');
    expect(native.commands().filter((c) => c === 'doc_blocks')).toHaveLength(1);
  });

  it('an export right after opening a large document asks for every block at once, and only once', async () => {
    const lines = bigDocument();
    await open('/w/big.md');
    await settle(docs.current!.allBlocks());
    expect(docs.blocks.length).toBe(lines.length);
    await settle(docs.current!.allBlocks());
    // Past the two frames after which the page asks by itself.
    const frame = (then: () => void) => requestAnimationFrame(() => setTimeout(then, 0));
    await settle(new Promise<void>((r) => frame(() => frame(r))));
    expect(native.commands().filter((c) => c === 'doc_blocks')).toHaveLength(1);
  });

  it('an edit typed before the rest of the blocks came is in the list that comes', async () => {
    const lines = bigDocument();
    await open('/w/big.md');
    type([{ start: 0, end: 0, insert: 'X' }]);
    await vi.waitFor(() => expect(docs.blocks.length).toBe(250));
    expect(docs.blocks[0].html).toBe(`<p>X${lines[0]}</p>`);
    expect(docs.blocks[249].html).toBe(`<p>${lines[249]}</p>`);
    expect(native.commands().indexOf('doc_edit')).toBeLessThan(native.commands().indexOf('doc_blocks'));
  });

  it('a failed open leaves the current document, then the last one falls back', async () => {
    setup({ '/w/a.md': 'A' });
    await open('/w/a.md');
    await open('/w/missing.md');
    expect(docs.currentPath).toBe('/w/a.md');
    expect(docs.error).toMatch(/^文件读取失败/);
    localStorage.setItem('scrivlane-last', '/w/missing.md');
    await settle(docs.openFirst('/w/missing.md'));
    expect(localStorage.getItem('scrivlane-last')).toBeNull();
    expect(docs.error).toBeNull();
  });

  it('ignores blocks of other documents', async () => {
    setup({ '/w/a.md': 'A' });
    await open('/w/a.md');
    const before = docs.blocks;
    native.emit('scrivlane://blocks-updated', { path: '/w/b.md', full: true, blocks: [] });
    docs.onBlocksUpdated({ path: '/w/b.md', full: true, blocks: [] });
    expect(docs.blocks).toBe(before);
  });
});

describe('start-up', () => {
  /** The page's first script runs before the controller exists: it may ask for the last document. */
  function startEarly(files: Record<string, string>, last: string, reopen = true) {
    localStorage.setItem('scrivlane-last', last);
    localStorage.setItem('scrivlane-reopenLast', JSON.stringify(reopen));
    setup(files);
    openEarly();
  }
  afterEach(() => void takeEarly(''));

  it('shows the document asked for before the page was built, asking the native side once', async () => {
    startEarly({ '/w/a.md': 'hello' }, '/w/a.md');
    expect(native.commands()).toEqual(['doc_open']);
    await settle(docs.openFirst('/w/a.md'));
    flushSync();
    expect(native.commands()).toEqual(['doc_open']);
    expect(docs.currentPath).toBe('/w/a.md');
    expect(docs.tabs.map((t) => t.path)).toEqual(['/w/a.md']);
    expect(editor.text).toBe('hello');
    expect(docs.blocks.map((b) => b.html)).toEqual(['<p>hello</p>']);
    expect(docs.error).toBeNull();
  });

  it('falls back to the welcome note when the early open fails, and forgets the last document', async () => {
    startEarly({}, '/w/gone.md');
    await settle(docs.openFirst('/w/gone.md'));
    expect(native.commands()).toEqual(['doc_open', 'welcome_seed']);
    expect(localStorage.getItem('scrivlane-last')).toBeNull();
    expect(docs.error).toBeNull();
  });

  it('asks for nothing early when start-up will not reopen the last document', () => {
    startEarly({ '/w/a.md': 'hello' }, '/w/a.md', false);
    expect(native.commands()).toEqual([]);
  });

  it('an early answer serves no other document, and only once', async () => {
    startEarly({ '/w/a.md': 'A', '/w/b.md': 'B' }, '/w/a.md');
    await open('/w/b.md');
    expect(editor.text).toBe('B');
    await open('/w/a.md');
    expect(editor.text).toBe('A');
    expect(native.calls.map((c) => `${c.cmd} ${c.args.path}`)).toEqual(['doc_open /w/a.md', 'doc_open /w/b.md', 'doc_open /w/a.md']);
  });
});

describe('switching documents', () => {
  it('tells the user when the save of the document left behind fails', async () => {
    await openTwo();
    append('!');
    native.failNext.set('doc_save', 'disk gone');
    await open('/w/a.md');
    await vi.advanceTimersByTimeAsync(50);
    expect(docs.currentPath).toBe('/w/a.md');
    expect(docs.error).toBe('disk gone');
    expect(docs.tabs.find((t) => t.path === '/w/b.md')?.dirty).toBe(true);
  });
});

describe('one record per open document', () => {
  it('a moved note keeps its text and style, and is shown again from its record', async () => {
    await openTwo();
    append('!');
    docs.setStyle('github');
    await settle(docs.moveEntry('/w/b.md', 'sub', false));
    await open('/w/a.md');
    expect(docs.currentStyle).toBe('classic');
    await open('/w/sub/b.md');
    expect(native.commands().filter((c) => c === 'doc_open')).toHaveLength(2);
    expect(editor.text).toBe('B!');
    expect(docs.currentStyle).toBe('github');
    expect(docs.tabs.map((t) => t.path)).toEqual(['/w/a.md', '/w/sub/b.md']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(native.files.get('/w/sub/b.md')).toBe('B!');
  });
});

describe('tree actions on open notes', () => {
  /** Two notes in folder d (d/y.md current, typed into and not yet saved) and one at the root. */
  async function openInFolder() {
    setup({ '/w/top.md': 'T', '/w/d/x.md': 'X', '/w/d/y.md': 'Y' });
    await open('/w/top.md');
    await open('/w/d/x.md');
    await open('/w/d/y.md');
    append('!');
  }
  const tabPaths = () => docs.tabs.map((t) => t.path);

  it.each([
    ['a rename', 'note_rename', () => docs.renameNote('/w/d/y.md', 'z')],
    ['a move of the note', 'note_move', () => docs.moveEntry('/w/d/y.md', '', false)],
    ['a move of its folder', 'folder_move', () => docs.moveEntry('/w/d', 'e', true)],
    ['archiving its folder', 'folder_move', () => docs.archivePath('/w/d', true)],
  ])('%s that fails leaves tabs, document and files as they were, and says why', async (_name, cmd, act) => {
    await openInFolder();
    const before = [...native.files.keys()].sort();
    native.failNext.set(cmd, '目标已存在: /w/z.md');
    await settle(act());
    expect(docs.error).toBe('目标已存在: /w/z.md');
    expect(tabPaths()).toEqual(['/w/top.md', '/w/d/x.md', '/w/d/y.md']);
    expect(docs.currentPath).toBe('/w/d/y.md');
    expect([...native.files.keys()].sort()).toEqual(before);
    // What was typed still goes to the note under its old name.
    await vi.advanceTimersByTimeAsync(900);
    expect(native.files.get('/w/d/y.md')).toBe('Y!');
  });

  it('deleting a folder closes its tabs after the delete, and its pending save never writes', async () => {
    await openInFolder();
    const deleting = docs.deleteFolderPath('/w/d');
    // Before the native delete answers, nothing is closed yet.
    expect(tabPaths()).toEqual(['/w/top.md', '/w/d/x.md', '/w/d/y.md']);
    await settle(deleting);
    await vi.advanceTimersByTimeAsync(2000);
    const cmds = native.calls.map((c) => `${c.cmd} ${String(c.args.path)}`);
    const deletedAt = cmds.indexOf('folder_delete /w/d');
    expect(deletedAt).toBeGreaterThanOrEqual(0);
    expect(cmds.slice(deletedAt).filter((c) => /^doc_(save|edit) \/w\/d\//.test(c))).toEqual([]);
    expect(native.files.has('/w/d/y.md')).toBe(false);
    expect(tabPaths()).toEqual(['/w/top.md']);
    expect(docs.currentPath).toBe('/w/top.md');
    expect(docs.saveState).toBe('saved');
  });

  it('a folder delete that fails keeps every tab, and the typing is still saved', async () => {
    await openInFolder();
    native.failNext.set('folder_delete', '删除失败: Permission denied (os error 13)');
    await settle(docs.deleteFolderPath('/w/d'));
    expect(docs.error).toContain('Permission denied');
    expect(tabPaths()).toEqual(['/w/top.md', '/w/d/x.md', '/w/d/y.md']);
    append('?');
    await vi.advanceTimersByTimeAsync(900);
    expect(native.files.get('/w/d/y.md')).toBe('Y!?');
  });

  it('a note stored into the workspace opens with the caret where it was, so typing goes on there', async () => {
    setup({ '/w/top.md': 'T', '/out/trip.md': '# Trip\n\nDay one.\n\nDay two.' });
    await open('/w/top.md');
    await open('/out/trip.md');
    const at = '# Trip\n\nDay one.'.length;
    editor.dispatch({ selection: { anchor: at } });
    await settle(docs.adoptCurrent());
    expect(docs.currentPath).toBe('/w/trip.md');
    expect(editor.state().selection.main.head).toBe(at);
    type([{ start: at, end: at, insert: ' Rain.' }]);
    await vi.advanceTimersByTimeAsync(900);
    expect(native.files.get('/w/trip.md')).toBe('# Trip\n\nDay one. Rain.\n\nDay two.');
    expect(native.files.get('/out/trip.md')).toBe('# Trip\n\nDay one.\n\nDay two.');
  });

  it('a successful move re-points the tabs inside the folder and reports the change once', async () => {
    await openInFolder();
    let changes = 0;
    docs.shell.listingChanged = () => changes++;
    await settle(docs.moveEntry('/w/d', 'e', true));
    expect(tabPaths()).toEqual(['/w/top.md', '/w/e/d/x.md', '/w/e/d/y.md']);
    expect(changes).toBe(1);
    expect(toasts).toContain('已移动到 e/');
    await vi.advanceTimersByTimeAsync(900);
    expect(native.files.get('/w/e/d/y.md')).toBe('Y!');
  });
});

describe('files another program changed', () => {
  const changedOutside = async (path: string, text: string) => {
    native.writeOutside(path, text);
    // As the app's listener of scrivlane://doc-changed passes it on.
    await settle(docs.onDocChanged(path));
    flushSync();
  };
  const goneOutside = async (path: string) => {
    native.files.delete(path);
    await settle(docs.onDocChanged(path, true));
    flushSync();
  };
  const caret = () => editor.state().selection.main.head;

  it('a document without unsaved changes takes the file in place, the caret kept', async () => {
    setup({ '/w/a.md': '# Shop\n\n- milk\n' });
    await open('/w/a.md');
    editor.dispatch({ selection: { anchor: 6 } });
    await changedOutside('/w/a.md', '# Shop\n\n- milk\n- bread\n');
    expect(editor.text).toBe('# Shop\n\n- milk\n- bread\n');
    expect(caret()).toBe(6);
    expect(docs.current?.conflict).toBe(false);
    expect(docs.saveState).toBe('saved');
    // Nothing was sent for the change itself, and typing on goes into the file.
    append('- eggs\n');
    await vi.advanceTimersByTimeAsync(900);
    expect(native.files.get('/w/a.md')).toBe('# Shop\n\n- milk\n- bread\n- eggs\n');
  });

  it('the window coming back or a tab shown again looks at the files', async () => {
    await openTwo();
    let listings = 0;
    docs.shell.listingChanged = () => listings++;
    native.writeOutside('/w/a.md', 'A2');
    native.writeOutside('/w/b.md', 'B2');
    await settle(docs.checkFiles());
    expect(editor.text).toBe('B2');
    // Notes and folders another program added, moved or removed show in the tree too.
    expect(listings).toBe(1);
    native.writeOutside('/w/a.md', 'A3');
    await open('/w/a.md');
    await settle(docs.save.queue.idle());
    expect(editor.text).toBe('A3');
  });

  it('unsaved changes put the document in conflict: nothing is saved over the file until the user chose', async () => {
    setup({ '/w/a.md': 'list' });
    await open('/w/a.md');
    append(' butter');
    await changedOutside('/w/a.md', 'list\n- bread\n');
    expect(docs.current?.conflict).toBe(true);
    await vi.advanceTimersByTimeAsync(2000);
    await settle(docs.flushSave());
    expect(native.files.get('/w/a.md')).toBe('list\n- bread\n');
    expect(editor.text).toBe('list butter');
    expect(docs.saveState).toBe('typing');
    expect(docs.error).toBeNull();
  });

  it('a save that finds the file changed, with no notice before, puts the document in conflict', async () => {
    setup({ '/w/a.md': 'list' });
    await open('/w/a.md');
    let listings = 0;
    docs.shell.listingChanged = () => listings++;
    native.writeOutside('/w/a.md', 'other');
    append(' butter');
    await vi.advanceTimersByTimeAsync(900);
    await settle(docs.save.queue.idle());
    expect(docs.current?.conflict).toBe(true);
    expect(docs.error).toBeNull();
    expect(native.files.get('/w/a.md')).toBe('other');
    // The other version may have been kept beside the note: the tree shows it.
    expect(listings).toBe(1);
  });

  const choices = [
    { choice: 'takeFile', file: 'list\n- bread\n', editor: 'list\n- bread\n', copy: undefined },
    { choice: 'keepMine', file: 'list butter', editor: 'list butter', copy: undefined },
    { choice: 'saveAsNew', file: 'list\n- bread\n', editor: 'list butter', copy: 'list butter' },
  ] as const;
  for (const c of choices) {
    it(`the choice ${c.choice} settles the conflict`, async () => {
      setup({ '/w/a.md': 'list' });
      await open('/w/a.md');
      append(' butter');
      await changedOutside('/w/a.md', 'list\n- bread\n');
      await settle(docs.disk[c.choice](docs.current!));
      flushSync();
      const original = docs.open.find('/w/a.md')!;
      expect(original.conflict).toBe(false);
      expect(original.dirty).toBe(false);
      expect(native.files.get('/w/a.md')).toBe(c.file);
      expect(native.files.get('/w/a 2.md')).toBe(c.copy);
      // The copy is opened; the original shows the file's text.
      expect(docs.currentPath).toBe(c.copy ? '/w/a 2.md' : '/w/a.md');
      expect(editor.text).toBe(c.editor);
      expect(docs.editor.text(original)).toBe(native.files.get('/w/a.md'));
      // Typing on in the original is saved as usual.
      await open('/w/a.md');
      append('!');
      await vi.advanceTimersByTimeAsync(900);
      await settle(docs.save.queue.idle());
      expect(native.files.get('/w/a.md')).toBe(c.file + '!');
    });
  }

  it.each([
    { why: 'changed', change: () => changedOutside('/w/a.md', 'list\nmore\n- bread\n'), save: () => docs.disk.saveAsNew(docs.current!) },
    { why: 'gone', change: () => goneOutside('/w/a.md'), save: () => docs.disk.saveGoneAsNew(docs.current!) },
  ])('the copy saved as a new note takes the keys where the user was typing (file $why)', async ({ change, save }) => {
    setup({ '/w/a.md': 'list\nmore' });
    await open('/w/a.md');
    type([{ start: 4, end: 4, insert: ' butter' }]);
    editor.dispatch({ selection: { anchor: 11 } });
    await change();
    await settle(save());
    flushSync();
    expect(docs.currentPath).toBe('/w/a 2.md');
    expect(editor.text).toBe('list butter\nmore');
    expect(editor.state().selection.main.head).toBe(11);
  });

  it('keys typed while the copy is being written are not lost', async () => {
    setup({ '/w/a.md': 'list' });
    await open('/w/a.md');
    append(' butter');
    await changedOutside('/w/a.md', 'list\n- bread\n');
    const saving = docs.disk.saveAsNew(docs.current!);
    while (!native.commands().includes('doc_save_copy')) await vi.advanceTimersByTimeAsync(1);
    append(' jam');
    await settle(saving);
    flushSync();
    const original = docs.open.find('/w/a.md')!;
    expect([docs.editor.text(original), native.files.get('/w/a 2.md')]).toContain('list butter jam');
  });

  it('closing its tab or the window waits for the choice, which then closes it', async () => {
    await openTwo();
    append(' mine');
    await changedOutside('/w/b.md', 'theirs');
    await settle(docs.closeTab('/w/b.md'));
    expect(docs.tabs.map((t) => t.path)).toEqual(['/w/a.md', '/w/b.md']);
    expect(docs.disk.closing).toEqual({ window: false, doc: docs.current });
    docs.disk.cancel();
    expect(await settle(docs.readyToClose())).toBe(false);
    expect(await settle(docs.readyToClose())).toBe(false);
    expect(native.files.get('/w/b.md')).toBe('theirs');
    expect(native.commands()).not.toContain('window_close');
    await settle(docs.disk.keepMine(docs.current!));
    expect(native.files.get('/w/b.md')).toBe('B mine');
    expect(native.commands()).toContain('window_close');
    expect(await settle(docs.readyToClose())).toBe(true);
  });

  it('a closing tab takes the choice, then closes', async () => {
    await openTwo();
    append(' mine');
    await changedOutside('/w/b.md', 'theirs');
    await settle(docs.closeTab('/w/b.md'));
    await settle(docs.disk.saveAsNew(docs.current!));
    expect(docs.tabs.map((t) => t.path)).toEqual(['/w/a.md', '/w/b 2.md']);
    expect(native.files.get('/w/b.md')).toBe('theirs');
    expect(native.files.get('/w/b 2.md')).toBe('B mine');
    expect(docs.disk.closing).toBeNull();
  });
});
