// Focus dimming (lines away from the cursor) and syntax dimming (Markdown marks).
import { RangeSetBuilder } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';

const near = Decoration.line({ class: 'cm-lineNear' });
const dim = Decoration.line({ class: 'cm-lineDim' });
const mark = Decoration.mark({ class: 'cm-syntaxDim' });

/** Rebuilds decorations of the visible part on text, selection or viewport changes only. */
function visiblePlugin(build: (view: EditorView) => DecorationSet) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(u: ViewUpdate) {
        if (u.docChanged || u.selectionSet || u.viewportChanged) this.decorations = build(u.view);
      }
    },
    { decorations: (p) => p.decorations },
  );
}

export const focusDim = visiblePlugin((view) => {
  const b = new RangeSetBuilder<Decoration>();
  const cursor = view.state.doc.lineAt(view.state.selection.main.head).number;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = view.state.doc.lineAt(pos);
      const d = Math.abs(line.number - cursor);
      if (d === 1) b.add(line.from, line.from, near);
      else if (d >= 2) b.add(line.from, line.from, dim);
      pos = line.to + 1;
    }
  }
  return b.finish();
});

const DIMMED = new Set(['HeaderMark', 'ListMark', 'QuoteMark', 'EmphasisMark', 'CodeMark', 'LinkMark', 'HorizontalRule']);

export const syntaxDim = visiblePlugin((view) => {
  const { doc } = view.state;
  const cursorLine = doc.lineAt(view.state.selection.main.head).number;
  const ranges: [number, number][] = [];
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(view.state).iterate({
      from,
      to,
      enter: (node) => {
        if (!DIMMED.has(node.name)) return;
        // Marks that span lines are dimmed line by line, never on the cursor's line.
        for (let pos = node.from; pos < node.to; ) {
          const line = doc.lineAt(pos);
          const end = Math.min(node.to, line.to);
          if (line.number !== cursorLine && end > pos) ranges.push([pos, end]);
          pos = line.to + 1;
        }
      },
    });
  }
  ranges.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const b = new RangeSetBuilder<Decoration>();
  for (const [f, t] of ranges) b.add(f, t, mark);
  return b.finish();
});
