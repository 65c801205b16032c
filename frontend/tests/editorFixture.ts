// An editor made the way the pane makes it, for tests that drive a view of their own.
import type { Extension } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { editorState, editorView, type EditorCallbacks, type EditorSetup } from '../src/lib/editor/editor';

export function createEditor(parent: HTMLElement, cb: EditorCallbacks, doc = '', extra: Extension[] = []): { view: EditorView; setup: EditorSetup } {
  const setup = { cb, extra };
  return { view: editorView(parent, setup, editorState(setup, doc)), setup };
}
