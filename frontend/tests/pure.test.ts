import { describe, expect, it } from 'vitest';
import { EditorState, EditorSelection } from '@codemirror/state';
import { applyEdits, editsFromChanges } from '../src/lib/edits';
import { blockAtLine, mergeBlocks, previewIsEmpty, toBlockItems } from '../src/lib/blocks.svelte';
import { headingSlug } from '../src/lib/slug';
import { parseOutline } from '../src/lib/outline';
import { findMath } from '../src/lib/mathPlace';
import { movedPath } from '../src/lib/paths';
import { imagesFailedToast, importDoneToasts, importLabel } from '../src/lib/intake.svelte';
import { keyLabel } from '../src/lib/keys';
import type { BlockItem, BlockSplice, BlockView } from '../src/lib/types';

const utf16 = (s: string) => s.length;

describe('edit batches from change sets', () => {
  // Each case: document, selection ranges, text typed (replaces every range).
  const cases: [string, string, [number, number][], string][] = [
    ['insert at 5', 'hello world', [[5, 5]], 'x'],
    ['replace a selection', 'abcdef', [[2, 4]], 'y'],
    ['two cursors', 'abcdefghijklmn', [[3, 3], [10, 10]], 'Z'],
    ['after an emoji', '😀 ok', [[2, 2]], '!'],
    ['emoji typed with three cursors', 'a\nb\nc', [[1, 1], [3, 3], [5, 5]], '🎉'],
    ['delete across an astral char', 'x😀y', [[1, 3]], ''],
    ['line breaks typed', 'one', [[3, 3]], '\n- '],
  ];
  it.each(cases)('%s', (_name, doc, ranges, typed) => {
    const state = EditorState.create({
      doc,
      extensions: EditorState.allowMultipleSelections.of(true),
      selection: EditorSelection.create(ranges.map(([a, b]) => EditorSelection.range(a, b))),
    });
    const tr = state.update(state.replaceSelection(typed));
    const edits = editsFromChanges(tr.changes);
    for (let i = 1; i < edits.length; i++) expect(edits[i - 1].start).toBeGreaterThan(edits[i].end);
    expect(applyEdits(doc, edits)).toBe(tr.state.doc.toString());
    expect(edits.map((e) => [e.start, e.end])).toEqual([...ranges].reverse());
  });

  it('counts an astral character as two units', () => {
    const state = EditorState.create({ doc: '😀😀' });
    const tr = state.update({ changes: { from: 2, to: 4, insert: '' } });
    expect(editsFromChanges(tr.changes)).toEqual([{ start: 2, end: 4, insert: '' }]);
    expect(utf16('😀')).toBe(2);
  });

  it('reports CRLF input as one "\\n" per break', () => {
    const state = EditorState.create({ doc: 'a\r\nb' });
    expect(state.doc.length).toBe(3);
    const tr = state.update({ changes: { from: 1, insert: 'x\r\ny' } });
    expect(editsFromChanges(tr.changes)).toEqual([{ start: 1, end: 1, insert: 'x\ny' }]);
  });

  it('merges random multi-range changes into a batch that replays exactly', () => {
    let seed = 7;
    const rnd = (n: number) => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n);
    const alphabet = ['a', 'é', '中', '😀', '\n', ' '];
    for (let round = 0; round < 300; round++) {
      const doc = Array.from({ length: rnd(30) }, () => alphabet[rnd(alphabet.length)]).join('');
      const state = EditorState.create({ doc });
      const specs = Array.from({ length: 1 + rnd(4) }, () => {
        const a = rnd(doc.length + 1);
        const b = Math.min(doc.length, a + rnd(4));
        return { from: a, to: b, insert: alphabet[rnd(alphabet.length)].repeat(rnd(3)) };
      }).sort((x, y) => x.from - y.from);
      const disjoint = specs.filter((s, i) => i === 0 || s.from >= specs[i - 1].to);
      const tr = state.update({ changes: disjoint });
      const edits = editsFromChanges(tr.changes);
      for (let i = 1; i < edits.length; i++) expect(edits[i - 1].start).toBeGreaterThan(edits[i].end);
      expect(applyEdits(doc, edits)).toBe(tr.state.doc.toString());
    }
  });
});

const view = (id: number, line: number, html: string | null): BlockView => ({ id, start: line * 10, end: line * 10 + 5, line, html });

describe('block merging', () => {
  const current: BlockItem[] = toBlockItems([view(1, 1, '<p>a</p>'), view(2, 3, '<p>b</p>'), view(3, 5, '<p>c</p>')]);
  const table: [string, BlockView[], [number, number, string][]][] = [
    ['nulls keep html, take new lines', [view(1, 1, null), view(2, 4, null), view(3, 6, null)], [[1, 1, '<p>a</p>'], [2, 4, '<p>b</p>'], [3, 6, '<p>c</p>']]],
    ['a changed block takes its html', [view(1, 1, null), view(4, 3, '<p>B</p>'), view(3, 5, null)], [[1, 1, '<p>a</p>'], [4, 3, '<p>B</p>'], [3, 5, '<p>c</p>']]],
    ['missing blocks disappear', [view(3, 1, null)], [[3, 1, '<p>c</p>']]],
    ['unknown null html is empty', [view(9, 1, null)], [[9, 1, '']]],
    ['payload order wins', [view(3, 1, null), view(1, 2, null)], [[3, 1, '<p>c</p>'], [1, 2, '<p>a</p>']]],
  ];
  it.each(table)('%s', (_n, blocks, want) => {
    const merged = mergeBlocks(current, { path: '/a.md', full: false, blocks });
    expect(merged.map((b) => [b.id, b.line, b.html])).toEqual(want);
  });

  it('finds each known block wherever the payload moved it', () => {
    let seed = 11;
    const rnd = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) % n);
    for (let trial = 0; trial < 200; trial++) {
      const ids = [...new Set(Array.from({ length: rnd(12) }, () => rnd(20)))];
      const before = toBlockItems(ids.map((id, i) => view(id, i + 1, `<p>${id}</p>`)));
      // Shuffle a little, drop some, add some; some known blocks come with new html.
      const shown = [...new Set([...ids.filter(() => rnd(5) > 0), ...Array.from({ length: rnd(3) }, () => rnd(25))])];
      if (shown.length > 1 && rnd(2)) shown.push(shown.splice(rnd(shown.length), 1)[0]);
      const blocks = shown.map((id, i) => view(id, i + 1, rnd(4) === 0 ? `<p>new ${id}</p>` : null));
      const merged = mergeBlocks(before, { path: '/a.md', full: false, blocks });
      const kept = [...before];
      merged.forEach((b, i) => {
        const known = ids.includes(b.id);
        expect([b.id, b.line, b.html]).toEqual([shown[i], i + 1, blocks[i].html ?? (known ? `<p>${b.id}</p>` : '')]);
        if (known) expect(b).toBe(kept.find((o) => o.id === b.id));
      });
      // The same blocks in the same order give the list back, so the preview need not redraw it.
      expect(merged === before).toBe(shown.join() === ids.join());
    }
  });

  // A window re-parsed: its blocks replace a run; the blocks after the edit move, the others stay.
  const spliced: [string, BlockView[], BlockSplice, [number, number, number, string][]][] = [
    ['a retyped block', [view(4, 3, '<p>B</p>')], { at: 1, removed: 1, from: 35, bytes: 1, lines: 0 },
      [[1, 10, 1, '<p>a</p>'], [4, 30, 3, '<p>B</p>'], [3, 51, 5, '<p>c</p>']]],
    ['a line added', [view(2, 3, null)], { at: 1, removed: 1, from: 35, bytes: 1, lines: 1 },
      [[1, 10, 1, '<p>a</p>'], [2, 30, 3, '<p>b</p>'], [3, 51, 6, '<p>c</p>']]],
    ['a run removed', [], { at: 1, removed: 2, from: 56, bytes: -40, lines: -4 }, [[1, 10, 1, '<p>a</p>']]],
    ['a block inserted at the end', [view(3, 5, null), view(5, 7, '<p>d</p>')], { at: 2, removed: 1, from: 56, bytes: 9, lines: 2 },
      [[1, 10, 1, '<p>a</p>'], [2, 30, 3, '<p>b</p>'], [3, 50, 5, '<p>c</p>'], [5, 70, 7, '<p>d</p>']]],
  ];
  it.each(spliced)('splice: %s', (_n, blocks, splice, want) => {
    const before = toBlockItems([view(1, 1, '<p>a</p>'), view(2, 3, '<p>b</p>'), view(3, 5, '<p>c</p>')]);
    const merged = mergeBlocks(before, { path: '/a.md', full: false, blocks, splice });
    expect(merged.map((b) => [b.id, b.start, b.line, b.html])).toEqual(want);
    for (const b of merged) if (before.some((o) => o.id === b.id)) expect(b).toBe(before.find((o) => o.id === b.id));
  });

  it('a splice that keeps its run gives the list back, moved', () => {
    // A footnote at the end of the list lies before the edit in the text: it does not move.
    const before = toBlockItems([view(1, 1, '<p>a</p>'), view(2, 3, '<p>b</p>'), { ...view(9, 0, '<section/>'), start: 5 }]);
    const merged = mergeBlocks(before, { path: '/a.md', full: false, blocks: [view(2, 3, null)],
      splice: { at: 1, removed: 1, from: 15, bytes: 2, lines: 0 } });
    expect(merged).toBe(before);
    expect(merged.map((b) => b.start)).toEqual([10, 30, 5]);
  });

  it('a block retyped in place keeps its record under its new id, and the list comes back', () => {
    const before = toBlockItems([view(1, 1, '<p>a</p>'), view(2, 3, '<p>b</p>'), view(3, 5, '<p>c</p>')]);
    const second = before[1];
    const merged = mergeBlocks(before, { path: '/a.md', full: false, blocks: [view(7, 3, '<p>bx</p>')],
      splice: { at: 1, removed: 1, from: 35, bytes: 1, lines: 0 } });
    expect(merged).toBe(before);
    expect(merged[1]).toBe(second);
    expect(merged.map((b) => [b.id, b.start, b.html])).toEqual([[1, 10, '<p>a</p>'], [7, 30, '<p>bx</p>'], [3, 51, '<p>c</p>']]);
  });

  it('keeps the very record of an untouched block', () => {
    const merged = mergeBlocks(current, { path: '/a.md', full: false, blocks: [view(1, 1, '<p>a</p>'), view(2, 3, null)] });
    expect(merged[0]).toBe(current[0]);
    expect(merged[1]).toBe(current[1]);
  });

  it.each([
    [0, null],
    [1, 1],
    [2, 1],
    [5, 3],
    [99, 3],
  ])('blockAtLine(%i)', (line, id) => {
    expect(blockAtLine(current, line)?.id ?? null).toBe(id);
  });

  it.each([
    [[], true],
    [['', '  ', '<p> \n</p>'], true],
    [['<p>x</p>'], false],
  ] as [string[], boolean][])('empty preview %j', (htmls, empty) => {
    expect(previewIsEmpty(htmls.map((html, i) => ({ id: i, start: 0, end: 0, line: i + 1, html })))).toBe(empty);
  });
});

describe('heading slugs and the outline', () => {
  it.each([
    ['My Title', 'my-title'],
    ['  Intro  ', 'intro'],
    ['第一章 开始', '第一章-开始'],
    ['C++ & Rust: 2024!', 'c--rust-2024'],
    ['a\t\tb', 'a-b'],
  ])('slug of %j', (text, slug) => expect(headingSlug(text)).toBe(slug));

  it('finds ATX and setext headings outside fences', () => {
    const text = [
      '# One #', // 1
      '', // 2
      'para', // 3
      'line two', // 4
      '===', // 5
      '```', // 6
      '# not a heading', // 7
      '````', // 8  closes: a run at least as long
      '- item', // 9
      '---', // 10
      '#nospace', // 11
      '###   ', // 12
      '   ## Three ##  ', // 13
      '~~~', // 14 unclosed fence swallows the rest
      '# hidden',
    ].join('\n');
    expect(parseOutline(text)).toEqual([
      { level: 1, text: 'One', line: 1 },
      { level: 1, text: 'para line two', line: 3 },
      { level: 2, text: '- item', line: 9 },
      { level: 2, text: 'Three', line: 13 },
    ]);
  });

  it('ends a paragraph at a thematic break', () => {
    expect(parseOutline('text\n* * *\n---')).toEqual([]);
  });
});

describe('math tokenising', () => {
  const tex = (text: string, source = false) => findMath(text, source).map((m) => (m.display ? `D:${m.tex}` : m.tex));
  it.each([
    ['$x$', ['x']],
    ['a $x_1$ b $y^2$', ['x_1', 'y^2']],
    ['$5 and $6', []],
    ['costs $5 and $6.', []],
    ['$ x$', []],
    ['$x $', []],
    ['$x$5', []],
    ['$$\\int_0^1 f$$', ['D:\\int_0^1 f']],
    ['$$\na+b\n$$ then $c$', ['D:a+b', 'c']],
    ['$a\nb$', []],
    ['$a $b$', ['b']],
    ['$$', []],
    ['$', []],
  ])('%j', (text, want) => expect(tex(text)).toEqual(want));

  it.each([
    ['`$x$` and $y$', ['y']],
    ['``a ` $x$`` $z$', ['z']],
    ['\\$x\\$ and $y$', ['y']],
    ['$a \\$ b$', ['a \\$ b']],
    ['$x*a*b$ and $y_1*$', ['x*a*b', 'y_1*']],
  ])('source %j', (text, want) => expect(tex(text, true)).toEqual(want));
});

describe('paths after a move', () => {
  it.each([
    { name: 'the moved note', path: '/w/a.md', from: '/w/a.md', to: '/w/sub/a.md', isDir: false, want: '/w/sub/a.md' },
    { name: 'another note', path: '/w/ab.md', from: '/w/a.md', to: '/w/b.md', isDir: false, want: '/w/ab.md' },
    { name: 'a note inside a moved folder', path: '/w/f/g/n.md', from: '/w/f', to: '/w/Archive/f', isDir: true, want: '/w/Archive/f/g/n.md' },
    { name: 'a note beside a moved folder of a longer name', path: '/w/f2/n.md', from: '/w/f', to: '/w/x', isDir: true, want: '/w/f2/n.md' },
    { name: 'a note inside a folder of the moved note\'s name', path: '/w/a.md/n.md', from: '/w/a.md', to: '/w/b.md', isDir: false, want: '/w/a.md/n.md' },
  ])('$name', ({ path, from, to, isDir, want }) => {
    expect(movedPath(path, from, to, isDir)).toBe(want);
  });
});

describe('import chip and toasts', () => {
  it.each([
    [[], ''],
    [['Budget.xlsx'], '「Budget.xlsx」'],
    [['a.docx', 'b.pdf', 'c.csv'], '3 个文档'],
  ])('the chip names one document or counts several: %j', (names, label) => {
    expect(importLabel(names)).toBe(label);
  });

  it.each([
    [{ opened: ['/w/a.md'], archived: [], failed: [] }, []],
    [{ opened: [], archived: ['attachments/Report.pdf'], failed: [] }, ['已存入工作空间 · Report.pdf']],
    [{ opened: [], archived: ['attachments/a.pdf', 'attachments/b.pdf'], failed: [] }, ['已存入工作空间 · 2 个附件']],
    [{ opened: [], archived: ['attachments/'], failed: [] }, ['已存入工作空间 · 1 个附件']],
    [{ opened: [], archived: ['attachments/a.pdf'], failed: ['「x.doc」：文档转换失败: y'] }, ['已存入工作空间 · a.pdf', '无法导入「x.doc」：文档转换失败: y']],
    [{ opened: [], archived: [], failed: ['「a」：r', '「b」：r'] }, ['2 个文档导入失败']],
  ])('an import that ends with %j shows %j', (done, toasts) => {
    expect(importDoneToasts(done)).toEqual(toasts);
  });
});

describe('imagesFailedToast', () => {
  it.each([
    [['「a.png」：收编文件失败: 图片超过 16 MB 上限'], '无法保存图片「a.png」：收编文件失败: 图片超过 16 MB 上限'],
    [['「a.png」：导入队列不可用', '「b.gif」：导入队列不可用'], '2 张图片未能保存'],
  ])('names one image or counts several', (failed, toast) => {
    expect(imagesFailedToast(failed)).toBe(toast);
  });
});

describe('key chords as the user reads them', () => {
  it.each([
    ['Mod-b', 'Ctrl+B', '⌘B'],
    ['Mod-Shift-k', 'Ctrl+Shift+K', '⌘⇧K'],
    ['Mod-Shift-z', 'Ctrl+Shift+Z', '⌘⇧Z'],
    ['Esc', 'Esc', 'Esc'],
  ])('%s reads %s here and %s on a Mac', (chord, here, mac) => {
    expect(keyLabel(chord, false)).toBe(here);
    expect(keyLabel(chord, true)).toBe(mac);
  });
});
