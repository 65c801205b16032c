import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { setBridge } from '../src/lib/bridge';
import { Documents } from '../src/lib/documents/documents.svelte';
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
    expect(docs.error).toBe('disk gone');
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
    expect(native.calls.length).toBe(before);
    expect(docs.currentPath).toBe('/w/a.md');
    expect(docs.saveState).toBe('saved');
    expect(docs.savedAt).toBe('');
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
