import { afterEach, describe, expect, it } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { undo } from '@codemirror/commands';
import {
  CODE_BLOCK,
  RULE_BLOCK,
  TABLE_BLOCK,
  cycleHeading,
  insertBlock,
  insertImage,
  insertLink,
  toggleLinePrefix,
  toggleNumberedList,
  toggleWrap,
  transformLines,
  type FormatCommand,
} from '../src/lib/format/commands';
import { bubblePlace, formatKeymap, runFormat, TOOLS } from '../src/lib/format/tools';
import { setReadOnly } from '../src/lib/editor/editor';
import { createEditor } from './editorFixture';
import { applyEdits } from '../src/lib/edits';
import type { Edit } from '../src/lib/types';

/**
 * A document written with its selection marks: "[" and "]" bound a range, "|" is a cursor; the
 * first range written is the main one unless it is marked with "{" and "}".
 */
function parse(marked: string): { doc: string; ranges: [number, number][]; main: number } {
  let doc = '';
  const ranges: [number, number][] = [];
  let open = -1;
  let main = 0;
  for (const ch of marked) {
    if (ch === '|') ranges.push([doc.length, doc.length]);
    else if (ch === '[' || ch === '{') open = doc.length;
    else if (ch === ']' || ch === '}') {
      if (ch === '}') main = ranges.length;
      ranges.push([open, doc.length]);
    } else doc += ch;
  }
  return { doc, ranges, main };
}

function stateOf(marked: string): EditorState {
  const { doc, ranges, main } = parse(marked);
  return EditorState.create({
    doc,
    selection: EditorSelection.create(ranges.map(([a, b]) => EditorSelection.range(a, b)), main),
    extensions: EditorState.allowMultipleSelections.of(true),
  });
}

/** The state written back with the same marks (main range in braces when there are several). */
function show(state: EditorState): string {
  const doc = state.doc.toString();
  const marks: [number, string][] = [];
  state.selection.ranges.forEach((r, i) => {
    const several = state.selection.ranges.length > 1 && i === state.selection.mainIndex;
    if (r.empty) marks.push([r.from, '|']);
    else marks.push([r.from, several ? '{' : '['], [r.to, several ? '}' : ']']);
  });
  marks.sort((a, b) => b[0] - a[0]);
  let out = doc;
  for (const [at, m] of marks) out = out.slice(0, at) + m + out.slice(at);
  return out;
}

const run = (command: FormatCommand, marked: string) => {
  const state = stateOf(marked);
  const spec = command(state);
  return spec ? show(state.update(spec).state) : null;
};

describe('format commands as state transforms', () => {
  const bold = toggleWrap('**');
  const cases: [string, FormatCommand, string, string][] = [
    ['bold wraps a selection and keeps the text selected', bold, 'a [word] b', 'a **[word]** b'],
    ['bold on "**x**" unwraps it', bold, '[**x**]', '[x]'],
    ['bold with the markers just outside removes them', bold, 'a **[x]** b', 'a [x] b'],
    ['bold on nothing puts the cursor between four stars', bold, 'ab|', 'ab**|**'],
    ['bold toggles off an empty pair', bold, '**|**', '|'],
    ['italic wraps', toggleWrap('*'), '[x]', '*[x]*'],
    ['italic inside bold takes one star from each side', toggleWrap('*'), '**[x]**', '*[x]*'],
    ['strikethrough wraps', toggleWrap('~~'), 'so [wrong]', 'so ~~[wrong]~~'],
    ['inline code wraps', toggleWrap('`'), '[a_b]', '`[a_b]`'],
    ['inline code too short to unwrap wraps again', toggleWrap('`'), '[`]', '`[`]`'],
    ['bold acts on the main cursor only, others follow the text', bold, '|a {b} c|', '|a **{b}** c|'],
    ['heading on a plain line', cycleHeading, 'a|', '# a|'],
    ['heading "## a" gives "### a"', cycleHeading, '## a|', '### a|'],
    ['heading "### a" gives "a"', cycleHeading, '### a|', 'a|'],
    ['heading "#### a" is not a heading level it cycles', cycleHeading, '#### a|', '# #### a|'],
    ['heading over lines takes the blank one too', cycleHeading, '[a\n\nb]', '[# a\n# \n# b]'],
    ['heading leaves a blank line before a text neighbour', cycleHeading, 'x\na|\ny', 'x\n\n# a|\n\ny'],
    ['headings only: no blank lines put round them', cycleHeading, 'x\n# a|\ny', 'x\n## a|\ny'],
    ['bullets: "- a" and "b" give "a" and "- b"', toggleLinePrefix('- '), '[- a\nb]', '[a\n- b]'],
    ['bullets off when all lines have them', toggleLinePrefix('- '), '[- a\n\n- b]', '[a\n\nb]'],
    ['task list on a cursor line', toggleLinePrefix('- [ ] '), 'do |it', '- [ ] do |it'],
    ['quote on, neighbours kept apart; a whole-line selection keeps its start', toggleLinePrefix('> '), 'p\n[q]', 'p\n\n[> q]'],
    ['quote on a selection inside the line moves with the text', toggleLinePrefix('> '), 'p[q]', '> p[q]'],
    ['numbers: "a", "1. b", "c"', toggleNumberedList, '[a\n1. b\nc]', '[1. a\n1. b\n2. c]'],
    ['numbers off when all are numbered', toggleNumberedList, '[1. a\n\n2. b]', '[a\n\nb]'],
    ['link over a selection selects the whole link', insertLink, 'see [docs] now', 'see [[docs](url)] now'],
    ['link with nothing selected selects its text', insertLink, 'x|', 'x[[链接文本]](url)'],
    ['image goes at the selection start and selects its description', insertImage, 'a [b]', 'a ![[图片描述]](image.png)b'],
    ['code block splits a line with blank lines round it', insertBlock(CODE_BLOCK), 'abc|def', 'abc\n\n```\ncode\n```\n\n|def'],
    ['table at the start of an empty document', insertBlock(TABLE_BLOCK), '|', '\n| 列一 | 列二 |\n| --- | --- |\n| 内容 | 内容 |\n|'],
    ['rule after a line end', insertBlock(RULE_BLOCK), 'a|\nb', 'a\n\n---\n|\nb'],
  ];
  it.each(cases)('%s', (_name, command, before, after) => {
    expect(run(command, before)).toBe(after);
  });

  it('transformLines replaces the neighbours with the lines in one change', () => {
    const state = stateOf('top\n[a\nb]\nend');
    const spec = transformLines(true, (ls) => ls.map((l) => l.toUpperCase()))(state)!;
    let changes = 0;
    state.update(spec).changes.iterChanges(() => changes++);
    expect(changes).toBe(1);
    expect(show(state.update(spec).state)).toBe('top\n\n[A\nB]\n\nend');
  });

  it('every command refuses a read-only state', () => {
    const state = EditorState.create({ doc: 'a b', selection: EditorSelection.range(0, 1), extensions: EditorState.readOnly.of(true) });
    for (const t of Object.values(TOOLS)) expect(t.command(state), t.name).toBeNull();
  });
});

describe('format commands in the editor', () => {
  let views: EditorView[] = [];
  afterEach(() => {
    views.forEach((v) => v.destroy());
    views = [];
  });

  function editor(doc: string, from: number, to = from) {
    const batches: Edit[][] = [];
    const { view } = createEditor(document.body.appendChild(document.createElement('div')), {
      onEdits: (e) => batches.push(e),
      onCursor: () => {},
      onTitle: () => {},
    }, doc);
    view.dispatch({ selection: EditorSelection.range(from, to) });
    views.push(view);
    return { view, batches };
  }

  it.each(Object.values(TOOLS).map((t) => [t.name, t] as const))('%s is one batch and one undo step, even right after typing', (_name, t) => {
    const { view, batches } = editor('one\ntwo', 3);
    view.dispatch({ changes: { from: 3, insert: 'x' }, selection: { anchor: 4 }, userEvent: 'input.type' });
    view.dispatch({ selection: EditorSelection.range(0, 4) });
    const typed = view.state.doc.toString();
    expect(runFormat(view, t.command)).toBe(true);
    expect(batches).toHaveLength(2);
    expect(applyEdits(typed, batches[1])).toBe(view.state.doc.toString());
    undo(view);
    expect(view.state.doc.toString()).toBe(typed);
    undo(view);
    expect(view.state.doc.toString()).toBe('one\ntwo');
  });

  it('on an archived (read-only) document the commands and their keys change nothing', () => {
    const { view, batches } = editor('kept', 0, 4);
    setReadOnly(view, true);
    for (const t of Object.values(TOOLS)) expect(runFormat(view, t.command)).toBe(false);
    for (const k of formatKeymap) expect(k.run!(view)).toBe(true);
    expect(view.state.doc.toString()).toBe('kept');
    expect(view.state.selection.main.to).toBe(4);
    expect(batches).toEqual([]);
  });

  it('Ctrl+B, Ctrl+I and Ctrl+Shift+K reach the commands before the standard keys', () => {
    const { view } = editor('word', 0, 4);
    const press = (key: string, shiftKey = false) =>
      view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key, keyCode: key.toUpperCase().charCodeAt(0), ctrlKey: true, shiftKey, bubbles: true, cancelable: true }));
    press('b');
    expect(view.state.doc.toString()).toBe('**word**');
    press('b');
    expect(view.state.doc.toString()).toBe('word');
    // The standard keys would select the enclosing syntax here instead.
    press('i');
    expect(view.state.doc.toString()).toBe('*word*');
    press('K', true);
    expect(view.state.doc.toString()).toBe('*[word](url)*');
  });
});

describe('bubble placement', () => {
  const sel = (left: number, top = 200) => ({ empty: false, left, top, bottom: top + 20 });
  it.each([
    ['hidden without a selection', { empty: true, left: 0, top: 0, bottom: 0 }, 800, false, null],
    ['centred on the selection start, above it', sel(400), 800, false, { x: 400, y: 154 }],
    ['stops 140 px from the right edge', sel(790), 800, false, { x: 660, y: 154 }],
    ['stops 225 px from the right edge with more open', sel(790), 800, true, { x: 575, y: 154 }],
    ['stops 140 px from the left edge', sel(10), 800, false, { x: 140, y: 154 }],
    ['below the selection when there is no room above', sel(400, 40), 800, false, { x: 400, y: 70 }],
    ['a key hint 360 px wide stays whole at the left edge', sel(10), 800, false, { x: 186, y: 154 }, 360],
    ['and at the right edge', sel(790), 800, false, { x: 614, y: 154 }, 360],
  ] as const)('%s', (_n, s, width, more, want, toolWidth?: number) => {
    expect(bubblePlace(s, width, more, toolWidth)).toEqual(want);
  });
});
