import type { BlockItem } from './types';

// The preview's blocks sit in groups of about this many. A change to the list then redraws one
// group, and a group mounted or laid out costs the same however long the document: without them
// each new line and each mounting step walked every block of a large document, in the page's
// script and in the web view's layout.
export const CHUNK = 25;

/** A run of blocks drawn in one group element. Its list is replaced, never changed in place. */
export class Chunk {
  items = $state.raw<BlockItem[]>([]);
  /** Mounted off screen: its blocks' formulas wait until they come near the view. */
  readonly lazy: boolean;
  /** Far from the view: its blocks are out of the page and a box of `height` holds their place. */
  parked = $state(false);
  height = 0;

  constructor(items: BlockItem[], lazy: boolean) {
    this.items = items;
    this.lazy = lazy;
  }
}

/** The blocks in groups; the first `eager` groups are drawn at once, formulas and all. */
export function chunksOf(blocks: BlockItem[], eager = Infinity): Chunk[] {
  const chunks: Chunk[] = [];
  for (let at = 0; at < blocks.length; at += CHUNK) chunks.push(new Chunk(blocks.slice(at, at + CHUNK), chunks.length >= eager));
  return chunks;
}

/**
 * The groups for the list `next`, given `chunks` drawn for `prev`. Only the groups holding blocks
 * that changed get new lists; the rest, and the array itself when no group came or went, stay.
 * New groups past the first `eager` of them are lazy.
 */
export function rechunk(chunks: Chunk[], prev: BlockItem[], next: BlockItem[], eager = Infinity): Chunk[] {
  if (prev === next) return chunks;
  if (chunks.length === 0) return chunksOf(next, eager);
  const common = Math.min(prev.length, next.length);
  let head = 0;
  while (head < common && prev[head] === next[head]) head++;
  let tail = 0;
  while (tail < common - head && prev[prev.length - 1 - tail] === next[next.length - 1 - tail]) tail++;
  const from = head;
  const to = prev.length - tail;
  // The groups covering prev's changed run; an insertion goes into the group at its place.
  let first = -1;
  let last = -1;
  let start = 0;
  let end = 0;
  for (let c = 0, at = 0; c < chunks.length; c++) {
    const stop = at + chunks[c].items.length;
    const final = c === chunks.length - 1;
    if (first < 0 && (from < stop || final)) {
      first = c;
      start = at;
    }
    if (first >= 0 && (to <= stop || final)) {
      last = c;
      end = stop;
      break;
    }
    at = stop;
  }
  const items = next.slice(start, end + next.length - prev.length);
  if (first === last && items.length > 0 && items.length <= 2 * CHUNK) {
    chunks[first].items = items;
    return chunks;
  }
  return [...chunks.slice(0, first), ...chunksOf(items, eager), ...chunks.slice(last + 1)];
}
