import { describe, expect, it, vi } from 'vitest';
import { parseOutline } from '../src/lib/outline';
import { shortLabel, tabLabel } from '../src/lib/sidebar/label';
import { searchNotes } from '../src/lib/sidebar/search';
import { acceptsDrop, buildTree, fileBadge, findFolder, folderContents, visibleRows, type TreeFolder } from '../src/lib/sidebar/tree';
import { rowWindow } from '../src/lib/sidebar/virtual';
import type { VaultNote } from '../src/lib/types';
import { setBridge } from '../src/lib/bridge';
import { Listing } from '../src/lib/sidebar/listing.svelte';
import { FakeNative } from './fakeNative';

const W = '/w';
const entry = (rel: string, kind: VaultNote['kind'] = rel.endsWith('.pdf') ? 'attachment' : rel.includes('.') ? 'note' : 'dir'): VaultNote => ({
  path: `${W}/${rel}`,
  rel,
  kind,
});
const listing = (...rels: string[]) => rels.map((r) => entry(r));

/** The tree as an indented outline, folders marked with "/". */
function shape(node: TreeFolder, depth = 0): string[] {
  const pad = '  '.repeat(depth);
  return [...node.folders.flatMap((f) => [`${pad}${f.name}/`, ...shape(f, depth + 1)]), ...node.files.map((f) => `${pad}${f.name}`)];
}

describe('building the tree from a listing', () => {
  it.each<[string, string[], string[]]>([
    ['Archive first at the root, then folders by name', ['b', 'Archive', 'a'], ['Archive/', 'a/', 'b/']],
    ['folders before files; files keep listing order', ['z.md', 'a.md', 'f', 'f/n.md'], ['f/', '  n', 'z', 'a']],
    ['one note suffix removed, any case', ['A.MARKDOWN', 'b.md.md', 'v1.2.md', 'r.pdf'], ['A', 'b.md', 'v1.2', 'r.pdf']],
    ['folders made from paths when the dir entry is missing', ['x/y/n.md'], ['x/', '  y/', '    n']],
    ['a nested Archive is sorted like any other', ['p', 'p/Archive', 'p/a'], ['p/', '  a/', '  Archive/']],
    ['a dir listed after its contents is not doubled', ['d/n.md', 'd'], ['d/', '  n']],
  ])('%s', (_name, rels, want) => {
    expect(shape(buildTree(listing(...rels)))).toEqual(want);
  });

  it('gives folders their keys, files their paths and kinds', () => {
    const tree = buildTree(listing('a', 'a/b', 'a/b/n.md', 'a/r.pdf'));
    const b = findFolder(tree, 'a/b/');
    expect(b?.key).toBe('a/b/');
    expect(b?.files).toEqual([{ name: 'n', path: '/w/a/b/n.md', kind: 'note' }]);
    expect(findFolder(tree, 'a/')?.files[0].kind).toBe('attachment');
    expect(findFolder(tree, 'nope/')).toBeNull();
  });

  it('shows rows of open folders only, indented by depth', () => {
    const tree = buildTree(listing('a', 'a/b', 'a/b/n.md', 'a/m.md', 'top.md'));
    const rows = (closed: string[]) => visibleRows(tree, new Set(closed)).map((r) => `${r.depth}:${r.type === 'folder' ? r.folder.key : r.file.name}`);
    expect(rows([])).toEqual(['0:a/', '1:a/b/', '2:n', '1:m', '0:top']);
    expect(rows(['a/b/'])).toEqual(['0:a/', '1:a/b/', '1:m', '0:top']);
    expect(rows(['a/'])).toEqual(['0:a/', '0:top']);
  });

  it('counts notes and folders below a folder, not attachments', () => {
    const tree = buildTree(listing('f', 'f/r.pdf', 'g', 'g/h', 'g/h/n.md', 'g/m.md'));
    expect(folderContents(findFolder(tree, 'f/')!)).toEqual({ notes: 0, folders: 0 });
    expect(folderContents(findFolder(tree, 'g/')!)).toEqual({ notes: 2, folders: 1 });
  });

  it('builds a tree of 2,000 entries in one pass', () => {
    const rels: string[] = [];
    for (let f = 0; f < 100; f++) {
      rels.push(`f${f}`);
      for (let n = 0; n < 19; n++) rels.push(`f${f}/n${n}.md`);
    }
    const tree = buildTree(listing(...rels));
    expect(tree.folders).toHaveLength(100);
    expect(visibleRows(tree, new Set())).toHaveLength(2000);
  });
});

describe('file badges', () => {
  it.each<[string, string | null]>([
    ['v1.2', '2'],
    ['report.pdf', 'P'],
    ['notes.txt', 'TX'],
    ['a.MD', 'MD'],
    ['x.markdown', 'MD'],
    ['cv.docx', 'W'],
    ['plain', null],
    ['.hidden', null],
    ['trailing.', null],
  ])('%s → %s', (name, badge) => expect(fileBadge(name)).toBe(badge));
});

describe('dropping in the tree', () => {
  it.each<[string, string, boolean, string, boolean]>([
    ['a note onto its own folder', '/w/a/n.md', false, 'a/', false],
    ['a note at the root onto the root', '/w/n.md', false, '', false],
    ['a note into another folder', '/w/a/n.md', false, 'b/', true],
    ['a note from a folder to the root', '/w/a/n.md', false, '', true],
    ['a folder onto itself', '/w/a', true, 'a/', false],
    ['a folder into its own sub-folder', '/w/a', true, 'a/b/', false],
    ['a folder beside itself (its parent)', '/w/p/a', true, 'p/', false],
    ['a folder into a sibling whose name starts the same', '/w/a', true, 'ab/', true],
    ['a folder to the root', '/w/p/a', true, '', true],
  ])('%s', (_name, path, isDir, key, ok) => expect(acceptsDrop(W, path, isDir, key)).toBe(ok));
});

describe('the note search', () => {
  const list = listing('Ideas', 'Ideas/plan b.md', 'plan.md', 'work/roadmap.md', 'work/Planning.md', 'plans.pdf', 'Archive/old plan.md');
  it.each<[string, string, string[]]>([
    ['empty query lists nothing', '  ', []],
    ['names starting with the query first, then holding it, then the path', 'plan', ['Ideas/plan b.md', 'plan.md', 'work/Planning.md', 'Archive/old plan.md']],
    ['letter case and surrounding space ignored', '  PLANNING ', ['work/Planning.md']],
    ['a folder name finds the notes inside, never the folder', 'ideas', ['Ideas/plan b.md']],
    ['every word must appear', 'work map', ['work/roadmap.md']],
    ['no match', 'zzz', []],
  ])('%s', (_name, query, want) => expect(searchNotes(list, query).map((n) => n.rel)).toEqual(want));
});

describe('tab labels and short names', () => {
  it.each<[string, string]>([
    ['未命名 2.md', '未命名 '],
    ['abc', 'abc'],
    ['abcd.md', 'abcd'],
    ['😀😀😀😀x.md', '😀😀😀😀'],
    ['e\u0301e\u0301e\u0301e\u0301.md', 'e\u0301e\u0301e\u0301e\u0301'],
    ['👩‍💻ab🇨🇳.md', '👩‍💻ab🇨🇳'],
    ['', ''],
  ])('%j → %j', (name, label) => expect(tabLabel(name)).toBe(label));

  it('never ends on half a character', () => {
    const name = '\u{1F600}a\u0301\u{1F1E8}\u{1F1F3}b';
    for (let n = 0; n <= 5; n++) {
      const s = shortLabel(name, n);
      expect(name.startsWith(s)).toBe(true);
      expect(/[\uD800-\uDBFF]$/.test(s)).toBe(false);
      expect(/^\p{M}/u.test(name.slice(s.length))).toBe(false);
    }
  });

  it('makes no grapheme segmenter for the page to start with, nor for names of letters and ideographs', async () => {
    vi.resetModules();
    const intl = Intl as { Segmenter: typeof Intl.Segmenter };
    const Real = intl.Segmenter;
    let made = 0;
    intl.Segmenter = class extends Real {
      constructor(...args: ConstructorParameters<typeof Real>) {
        super(...args);
        made++;
      }
    };
    try {
      const fresh = await import('../src/lib/sidebar/label');
      expect([fresh.tabLabel('figures.md'), fresh.tabLabel('未命名 2.md'), made]).toEqual(['figu', '未命名 ', 0]);
      expect([fresh.tabLabel('e\u0301e\u0301e\u0301e\u0301e\u0301.md'), made]).toEqual(['e\u0301e\u0301e\u0301e\u0301', 1]);
    } finally {
      intl.Segmenter = Real;
    }
  });

  it('cuts where the grapheme segmenter does, for names of plain letters, ideographs and the characters that join them', () => {
    const pieces = ['a', 'Z', '.', ' ', '\r', '\n', '中', '文', '\u0301', '\u200d', '👩', '\u{1F3FB}', '\u{1F1E8}', 'ก', '\u0e33', '\u1100', '\u1161'];
    const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) % pieces.length;
    for (let i = 0; i < 2000; i++) {
      const name = Array.from({ length: 1 + (i % 9) }, () => pieces[next()]).join('');
      const count = i % 6;
      const expected = [...segmenter.segment(name)].slice(0, count).map((g) => g.segment).join('');
      expect(shortLabel(name, count), JSON.stringify(name)).toBe(expected);
    }
  });
});

describe('the rows in view', () => {
  it.each<[string, [number, number, number], [number, number]]>([
    ['top of a long list', [2000, 0, 520], [0, 29]],
    ['scrolled into the middle', [2000, 26 * 1000, 520], [992, 1029]],
    ['at the end', [2000, 26 * 1990, 520], [1982, 2000]],
    ['a short list', [5, 0, 520], [0, 5]],
    ['no height yet', [2000, 0, 0], [0, 9]],
  ])('%s', (_name, [count, top, height], [start, end]) => expect(rowWindow(count, 26, top, height)).toEqual({ start, end }));
});

describe('outline edge cases', () => {
  it.each<[string, string, { level: number; text: string; line: number }[]]>([
    ['closing hashes dropped', '# A #', [{ level: 1, text: 'A', line: 1 }]],
    ['no space, no heading', '#NoSpace', []],
    ['inside a fence', '```\n# x\n```\n## y', [{ level: 2, text: 'y', line: 4 }]],
    ['setext on the line of its text', 'Title\n===', [{ level: 1, text: 'Title', line: 1 }]],
    ['list item above a dash line', '- a\n---', [{ level: 2, text: '- a', line: 1 }]],
    ['seven hashes are text', '####### no', []],
  ])('%s', (_name, text, want) => expect(parseOutline(text)).toEqual(want));
});

describe('the listing the tree shows', () => {
  it('runs at most one more listing for a burst of changes, and keeps the last list on failure', async () => {
    const native = new FakeNative({ '/w/a.md': '' });
    setBridge(native);
    const listing = new Listing();
    await Promise.all([listing.refresh(), listing.refresh(), listing.refresh()]);
    expect(native.commands().filter((c) => c === 'vault_list')).toHaveLength(2);
    expect(listing.notes.map((n) => n.rel)).toEqual(['a.md']);
    native.failNext.set('vault_list', '笔记目录读取失败');
    await listing.refresh();
    expect(listing.notes.map((n) => n.rel)).toEqual(['a.md']);
    setBridge(null);
  });
});
