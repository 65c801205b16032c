// A text put in place of a document's text by the interface (the file changed on disk), as the
// smallest change around what differs: positions before it stay, those after it move with it.
import { Transaction, type EditorState, type TransactionSpec } from '@codemirror/state';
import { programmaticChange } from './editor';

export function replacementOf(state: EditorState, text: string): TransactionSpec {
  const old = state.doc.toString();
  let from = 0;
  const shorter = Math.min(old.length, text.length);
  while (from < shorter && old.charCodeAt(from) === text.charCodeAt(from)) from++;
  let tail = 0;
  while (tail < shorter - from && old.charCodeAt(old.length - 1 - tail) === text.charCodeAt(text.length - 1 - tail)) tail++;
  return {
    changes: { from, to: old.length - tail, insert: text.slice(from, text.length - tail) },
    annotations: [programmaticChange.of(true), Transaction.addToHistory.of(false)],
  };
}
