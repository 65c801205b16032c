// The note search: which notes match what was typed, best first.
import { stem } from '../paths';
import type { VaultNote } from '../types';

/**
 * Notes whose workspace-relative path holds every word of the query (letter case ignored).
 * Only notes are listed: folders and attachments cannot be opened in the editor. A name that
 * starts with the query comes first, then a name holding it, then a match anywhere in the
 * path; within each rank the listing's order stays.
 */
export function searchNotes(list: readonly VaultNote[], query: string): VaultNote[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [];
  const words = q.split(/\s+/);
  const ranked: { note: VaultNote; rank: number }[] = [];
  for (const note of list) {
    if (note.kind !== 'note') continue;
    const rel = note.rel.toLowerCase();
    if (!words.every((w) => rel.includes(w))) continue;
    const name = stem(rel);
    ranked.push({ note, rank: name.startsWith(q) ? 0 : name.includes(q) ? 1 : 2 });
  }
  // Array.prototype.sort is stable: equal ranks keep the listing's order.
  return ranked.sort((a, b) => a.rank - b.rank).map((r) => r.note);
}
