import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { syntaxTree, syntaxTreeAvailable } from '@codemirror/language';

// Which parsers of code in a note were loaded, in the order they were.
const loaded: string[] = vi.hoisted(() => []);
vi.mock('@codemirror/lang-javascript', async (original) => (loaded.push('javascript'), original()));
vi.mock('@codemirror/lang-css', async (original) => (loaded.push('css'), original()));
vi.mock('@codemirror/lang-html', async (original) => (loaded.push('html'), original()));

import { createEditor } from './editorFixture';
import { loadCodeOf } from '../src/lib/editor/markdownSupport';

// A module loaded the first time, or a cold parser, on a busy machine.
const SLOW = { timeout: 15000 };

let views: EditorView[] = [];
afterEach(() => {
  views.forEach((v) => v.destroy());
  views = [];
});

const editor = (doc: string) => {
  const { view } = createEditor(document.body.appendChild(document.createElement('div')), { onEdits: () => {}, onCursor: () => {}, onTitle: () => {} }, doc);
  views.push(view);
  return view;
};
/** The names of the syntax nodes over the text, innermost last. */
const nodesAt = (state: EditorState, text: string) => {
  const names: string[] = [];
  for (let node: { name: string; parent: any } | null = syntaxTree(state).resolveInner(state.doc.toString().indexOf(text) + 1, 1); node; node = node.parent) names.unshift(node.name);
  return names;
};

// One file: the module cache holds what was loaded, so the cases run in order.
describe("the editor's Markdown and the code in a note", () => {
  it('loads no parser of code for a note without code, and keeps the Markdown keys', async () => {
    const view = editor('# Title\n\n- an item');
    // A cold parser may take longer than the first parse's budget.
    await vi.waitFor(() => expect(syntaxTreeAvailable(view.state)).toBe(true), SLOW);
    expect(nodesAt(view.state, 'Title')).toContain('ATXHeading1');
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length) });
    runScopeHandlers(view, new KeyboardEvent('keydown', { key: 'Enter' }), 'editor');
    expect(view.state.doc.toString()).toBe('# Title\n\n- an item\n- ');
    expect(loaded).toEqual([]);
  });

  it('loads the languages a note names before its first screen, and only those', async () => {
    const text = '# Code\n\n```ts\nconst answer: number = 42;\n```\n';
    await loadCodeOf(text);
    expect(loaded).toEqual(['javascript']);
    const view = editor(text);
    await vi.waitFor(() => expect(syntaxTreeAvailable(view.state)).toBe(true), SLOW);
    expect(nodesAt(view.state, 'answer')).toEqual(expect.arrayContaining(['FencedCode', 'VariableDefinition']));
  });

  it('colours code met later once its parser is in, HTML included', async () => {
    const view = editor('plain\n\n<span class="x">tag</span>\n\n```css\na { color: red }\n```\n');
    // Not named at the start: shown plain for the moment its parser takes to load.
    expect(nodesAt(view.state, 'span')).not.toContain('TagName');
    await vi.waitFor(() => {
      expect(nodesAt(view.state, 'span')).toContain('TagName');
      expect(nodesAt(view.state, 'color')).toContain('PropertyName');
    }, SLOW);
    expect([...loaded].sort()).toEqual(['css', 'html', 'javascript']);
  });
});
