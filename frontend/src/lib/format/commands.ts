// The Markdown format commands as pure transforms of an editor state: each answers the one
// change (with its selection) to make, or null when there is nothing it may do. They act on the
// main selection; other cursors stay where they were.
import { EditorSelection, EditorState, type ChangeSpec, type SelectionRange, type TransactionSpec } from '@codemirror/state';

export type FormatCommand = (state: EditorState) => TransactionSpec | null;

export const CODE_BLOCK = ['```', 'code', '```'].join('\n');
export const TABLE_BLOCK = ['| 列一 | 列二 |', '| --- | --- |', '| 内容 | 内容 |'].join('\n');
export const RULE_BLOCK = '---';
export const LINK_PLACEHOLDER = '链接文本';
export const IMAGE_PLACEHOLDER = '图片描述';

const isBlank = (line: string) => line.trim() === '';

/** The change and the main range it leaves; the other ranges follow the change. */
function respond(state: EditorState, changes: ChangeSpec, main: SelectionRange): TransactionSpec | null {
  if (state.readOnly) return null;
  const set = state.changes(changes);
  const sel = state.selection;
  const ranges = sel.ranges.map((r, i) => (i === sel.mainIndex ? main : r.map(set)));
  return { changes: set, selection: EditorSelection.create(ranges, sel.mainIndex) };
}

export const toggleWrap =
  (marker: string): FormatCommand =>
  (state) => {
    const { from: s, to: e } = state.selection.main;
    const t = state.sliceDoc(s, e);
    const n = marker.length;
    if (t.length >= 2 * n && t.startsWith(marker) && t.endsWith(marker)) {
      const inner = t.slice(n, t.length - n);
      return respond(state, { from: s, to: e, insert: inner }, EditorSelection.range(s, s + inner.length));
    }
    if (s >= n && state.sliceDoc(s - n, s) === marker && state.sliceDoc(e, e + n) === marker) {
      return respond(state, [{ from: s - n, to: s }, { from: e, to: e + n }], EditorSelection.range(s - n, e - n));
    }
    if (t !== '') return respond(state, { from: s, to: e, insert: marker + t + marker }, EditorSelection.range(s + n, s + n + t.length));
    return respond(state, { from: s, insert: marker + marker }, EditorSelection.cursor(s + n));
  };

/**
 * Replaces the lines the main selection touches by `fn` of them, in one change that spans the
 * neighbouring lines too. Applying puts a blank line between the result and a neighbour that is
 * not blank. The selection keeps its place in the text of each line; a whole-line selection keeps
 * its line start.
 */
export const transformLines =
  (apply: boolean, fn: (lines: string[]) => string[]): FormatCommand =>
  (state) => {
    const doc = state.doc;
    const { from: s, to: e, empty } = state.selection.main;
    const first = doc.lineAt(s);
    const last = doc.lineAt(e);
    const lines = selectedLines(state);
    const result = fn(lines);
    const above = first.number > 1 ? doc.line(first.number - 1) : null;
    const below = last.number < doc.lines ? doc.line(last.number + 1) : null;
    const gapAbove = apply && above !== null && !isBlank(above.text) ? '\n' : '';
    const gapBelow = apply && below !== null && !isBlank(below.text) ? '\n' : '';
    const from = above ? above.from : first.from;
    const to = below ? below.to : last.to;
    const head = above ? above.text + '\n' + gapAbove : '';
    const tail = below ? '\n' + gapBelow + below.text : '';
    const body = result.join('\n');
    const start = from + head.length;
    const place = (pos: number, keepLineStart: boolean): number => {
      if (result.length !== lines.length) return pos === s ? start : start + body.length;
      const i = doc.lineAt(pos).number - first.number;
      const col = pos - doc.line(first.number + i).from;
      const lineStart = start + result.slice(0, i).reduce((sum, l) => sum + l.length + 1, 0);
      if (keepLineStart && col === 0) return lineStart;
      const shifted = col + result[i].length - lines[i].length;
      return lineStart + Math.max(0, Math.min(result[i].length, shifted));
    };
    const main = empty ? EditorSelection.cursor(place(s, false)) : EditorSelection.range(place(s, true), place(e, false));
    return respond(state, { from, to, insert: head + body + tail }, main);
  };

const HEADING = /^#{1,3}\s/;

export const cycleHeading: FormatCommand = (state) => {
  const lines = selectedLines(state);
  const apply = lines.some((l) => !isBlank(l) && !HEADING.test(l));
  return transformLines(apply, (ls) =>
    ls.map((l) => {
      const m = /^(#{1,3})\s/.exec(l);
      if (!m) return '# ' + l;
      return m[1].length === 3 ? l.slice(4) : '#' + l;
    }),
  )(state);
};

export const toggleLinePrefix =
  (prefix: string): FormatCommand =>
  (state) => {
    const all = selectedLines(state).every((l) => l.startsWith(prefix) || isBlank(l));
    const strip = (l: string) => l.slice(prefix.length);
    if (all) return transformLines(false, (ls) => ls.map((l) => (l.startsWith(prefix) ? strip(l) : l)))(state);
    return transformLines(true, (ls) => ls.map((l) => (l.startsWith(prefix) ? strip(l) : prefix + l)))(state);
  };

const NUMBERED = /^\d+\.\s/;

export const toggleNumberedList: FormatCommand = (state) => {
  const all = selectedLines(state).every((l) => NUMBERED.test(l) || isBlank(l));
  if (all) return transformLines(false, (ls) => ls.map((l) => l.replace(NUMBERED, '')))(state);
  return transformLines(true, (ls) => {
    let k = 0;
    return ls.map((l) => (NUMBERED.test(l) || isBlank(l) ? l : `${++k}. ${l}`));
  })(state);
};

export const insertLink: FormatCommand = (state) => {
  const { from: s, to: e } = state.selection.main;
  const t = state.sliceDoc(s, e);
  const link = `[${t || LINK_PLACEHOLDER}](url)`;
  const main = t ? EditorSelection.range(s, s + link.length) : EditorSelection.range(s + 1, s + 1 + LINK_PLACEHOLDER.length);
  return respond(state, { from: s, to: e, insert: link }, main);
};

export const insertImage: FormatCommand = (state) => {
  const s = state.selection.main.from;
  return respond(state, { from: s, insert: `![${IMAGE_PLACEHOLDER}](image.png)` }, EditorSelection.range(s + 2, s + 2 + IMAGE_PLACEHOLDER.length));
};

export const insertBlock =
  (block: string): FormatCommand =>
  (state) => {
    const s = state.selection.main.from;
    const before = s > 0 ? state.sliceDoc(s - 1, s) : '\n';
    const after = state.sliceDoc(s, s + 1);
    const text = (before === '\n' ? '' : '\n') + '\n' + block + '\n' + (after !== '' && after !== '\n' ? '\n' : '');
    return respond(state, { from: s, insert: text }, EditorSelection.cursor(s + text.length));
  };

function selectedLines(state: EditorState): string[] {
  const { from, to } = state.selection.main;
  const first = state.doc.lineAt(from).number;
  const last = state.doc.lineAt(to).number;
  const lines: string[] = [];
  for (let n = first; n <= last; n++) lines.push(state.doc.line(n).text);
  return lines;
}
