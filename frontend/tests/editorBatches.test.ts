import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState, type TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { caretBytesFrom, editorState, replaceAllText, setSwitches, withSwitches } from '../src/lib/editor/editor';
import { createEditor } from './editorFixture';
import { applyEdits } from '../src/lib/edits';
import type { Edit } from '../src/lib/types';

interface Handed {
  edits: Edit[];
  lengthAfter: number;
  /** The editor's text when the batch was handed over. */
  shownThen: string;
}

let views: EditorView[] = [];
afterEach(() => {
  views.forEach((v) => v.destroy());
  views = [];
});

function editor(doc: string) {
  const handed: Handed[] = [];
  const { view }: { view: EditorView } = createEditor(document.body.appendChild(document.createElement('div')), {
    onEdits: (edits, lengthAfter) => handed.push({ edits, lengthAfter, shownThen: view.state.doc.toString() }),
    onCursor: () => {},
    onTitle: () => {},
  }, doc);
  views.push(view);
  return { view, handed };
}

describe('batches handed over by the editor', () => {
  // Each case is one dispatch: a single change, several at once, or several transactions together.
  const one = (spec: TransactionSpec) => (view: EditorView) => view.dispatch(spec);
  const cases: { name: string; doc: string; run: (view: EditorView) => void }[] = [
    { name: 'a typed character', doc: 'ab', run: one({ changes: { from: 1, insert: 'x' }, userEvent: 'input.type' }) },
    { name: 'a deletion', doc: 'abcdef', run: one({ changes: { from: 1, to: 4 }, userEvent: 'delete' }) },
    { name: 'several ranges', doc: 'one\ntwo\nthree', run: one({ changes: [{ from: 0, insert: '> ' }, { from: 4, to: 7, insert: '2' }, { from: 8, insert: '> ' }] }) },
    { name: 'non-ASCII text', doc: '汉字 😀 end', run: one({ changes: { from: 3, to: 5, insert: '🎉é' } }) },
    {
      name: 'two transactions in one dispatch',
      doc: 'hello world',
      run: (view) => {
        const first = view.state.update({ changes: { from: 5, insert: ',' } });
        view.dispatch([first, first.state.update({ changes: { from: 0, to: 1, insert: 'H' }, selection: EditorSelection.cursor(1) })]);
      },
    },
  ];

  it.each(cases)('$name: sent before the view shows it, and it turns the old text into the new', ({ doc, run }) => {
    const { view, handed } = editor(doc);
    const before = view.state.doc.toString();
    run(view);
    expect(handed).toHaveLength(1);
    const [batch] = handed;
    expect(batch.shownThen).toBe(before);
    expect(applyEdits(before, batch.edits)).toBe(view.state.doc.toString());
    expect(batch.lengthAfter).toBe(view.state.doc.length);
  });

  it('changes the interface makes itself and selection moves are not sent', () => {
    const { view, handed } = editor('text');
    replaceAllText(view, 'other text');
    view.dispatch({ selection: EditorSelection.cursor(2) });
    expect(handed).toEqual([]);
    expect(view.state.doc.toString()).toBe('other text');
  });
});

describe('keeping the typed line in view', () => {
  // The scroll is measured a frame after the change; by then the text may have shrunk under the
  // position that was typed at.
  it('measures where the cursor is when it measures, not where it was typed', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { view } = editor('a long first line of text\nand a second one');
    const end = view.state.doc.length;
    view.dispatch({ changes: { from: end, insert: '!' }, selection: EditorSelection.cursor(end + 1), userEvent: 'input.type' });
    replaceAllText(view, 'short');
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    expect(logged).not.toHaveBeenCalled();
    logged.mockRestore();
  });
});

describe("the pane's switches", () => {
  it('are put on a new state in one update, and switches already as asked make none', () => {
    let updates = 0;
    const { view, setup } = createEditor(document.body.appendChild(document.createElement('div')), { onEdits: () => {}, onCursor: () => {}, onTitle: () => {} }, '# a', [
      EditorView.updateListener.of((u) => (updates += u.transactions.filter((t) => t.reconfigured).length)),
    ]);
    views.push(view);
    const all = { readOnly: true, hidden: false, focusDim: true, lineWrap: false, syntaxDim: true };
    setSwitches(view, all);
    expect(updates).toBe(1);
    expect([view.state.readOnly, view.contentDOM.classList.contains('cm-lineWrapping')]).toEqual([true, false]);
    setSwitches(view, all);
    setSwitches(view, { hidden: false, lineWrap: false });
    expect(updates).toBe(1);
    view.setState(editorState(setup, 'b'));
    setSwitches(view, all);
    setSwitches(view, { readOnly: false, lineWrap: true });
    expect(updates).toBe(3);
    expect([view.state.readOnly, view.contentDOM.classList.contains('cm-lineWrapping')]).toEqual([false, true]);
    // Set on a state before the view takes it, they cost the view nothing.
    view.setState(withSwitches(editorState(setup, 'c'), all));
    setSwitches(view, all);
    expect(updates).toBe(3);
    expect([view.state.readOnly, view.contentDOM.classList.contains('cm-lineWrapping'), view.state.doc.toString()]).toEqual([true, false, 'c']);
  });
});

describe('a closing fence typed where the code above left the indentation', () => {
  // What the user types, one key at a time, at the end of the document.
  const type = (view: EditorView, text: string) => {
    for (const ch of text) {
      const at = view.state.selection.main.head;
      view.dispatch({ changes: { from: at, insert: ch }, selection: EditorSelection.cursor(at + 1), userEvent: 'input.type' });
    }
  };
  it.each([
    ['backticks after an indented line', '```python\ndef f():\n    return 1\n    ', '```', '```python\ndef f():\n    return 1\n```'],
    ['tildes, the fence itself indented', '  ~~~\n  a\n      b\n      ', '~~~', '  ~~~\n  a\n      b\n  ~~~'],
    ['a longer run closes too', '```\n    x\n    ', '````', '```\n    x\n````'],
    ['a shorter run stays code', '````\n    x\n    ', '```', '````\n    x\n    ```'],
    ['the other fence character stays code', '```\n    x\n    ', '~~~', '```\n    x\n    ~~~'],
    ['an indented fence outside any block is left alone', 'text\n\n    ', '```', 'text\n\n    ```'],
  ])('%s', (_name, doc, typed, after) => {
    const { view } = editor(doc);
    view.dispatch({ selection: EditorSelection.cursor(doc.length) });
    type(view, typed);
    expect(view.state.doc.toString()).toBe(after);
  });
});

describe('how far the cursor is past the start of a line, in UTF-8 bytes', () => {
  it('counts as the native side measures blocks, whatever the letters', () => {
    const doc = 'ab\n中文é😀x\nlast';
    const at = (head: number, line: number) => caretBytesFrom(EditorState.create({ doc, selection: { anchor: head } }), line);
    const cases: [head: number, line: number, bytes: number | null][] = [
      [2, 1, 2],
      [3, 1, 3], // the line break counts
      [3 + 2, 2, 6], // two Chinese letters, three bytes each
      [3 + 5, 2, 6 + 2 + 4], // an accented letter, then an emoji of two UTF-16 units
      [3 + 6, 1, 3 + 6 + 2 + 4 + 1],
      [1, 2, null], // before the line
      [1, 4, null], // no such line
    ];
    for (const [head, line, bytes] of cases) expect(at(head, line), `${head} from line ${line}`).toBe(bytes);
  });
});
