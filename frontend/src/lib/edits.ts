import type { ChangeSet } from '@codemirror/state';
import type { Edit } from './types';

/**
 * One editor change set as an edit batch: offsets in UTF-16 units of the text before the
 * change, starts descending, so applying the edits in order turns the old text into the new.
 */
export function editsFromChanges(changes: ChangeSet): Edit[] {
  const edits: Edit[] = [];
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    edits.push({ start: fromA, end: toA, insert: inserted.toString() });
  });
  return edits.reverse();
}

/** Applies a batch the way the native side does; used to check batches against the editor. */
export function applyEdits(text: string, edits: Edit[]): string {
  let out = text;
  for (const e of edits) out = out.slice(0, e.start) + e.insert + out.slice(e.end);
  return out;
}
