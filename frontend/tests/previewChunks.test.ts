import { describe, expect, it } from 'vitest';
import { CHUNK, chunksOf, rechunk, type Chunk } from '../src/lib/previewChunks.svelte';
import type { BlockItem } from '../src/lib/types';

const item = (id: number): BlockItem => ({ id, start: 0, end: 0, line: 1, html: '' });
const flat = (chunks: Chunk[]) => chunks.flatMap((c) => c.items);

/** A small deterministic random source, so a failing case can be replayed. */
function random(seed: number) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

describe('rechunk', () => {
  it('after any run of splices the groups hold the list in order, and only groups around each splice change', () => {
    const rand = random(7);
    let next = 1;
    let list = Array.from({ length: 40 * CHUNK }, () => item(next++));
    let chunks = chunksOf(list);
    for (let step = 0; step < 400; step++) {
      const at = Math.floor(rand() * (list.length + 1));
      const removed = Math.min(list.length - at, Math.floor(rand() * 4));
      const added = Array.from({ length: Math.floor(rand() * 4) }, () => item(next++));
      const spliced = [...list.slice(0, at), ...added, ...list.slice(at + removed)];
      const lists = new Map(chunks.map((c) => [c, c.items]));
      const after = rechunk(chunks, list, spliced);
      expect(flat(after), `step ${step}`).toEqual(spliced);
      const changed = after.filter((c) => lists.get(c) !== c.items).length;
      expect(changed, `step ${step}: groups redrawn`).toBeLessThanOrEqual(3);
      expect(after.every((c) => c.items.length > 0 && c.items.length <= 2 * CHUNK), `step ${step}: group sizes`).toBe(true);
      list = spliced;
      chunks = after;
    }
  });

  it('keeps the groups as they are when the list is the same, and starts afresh from none', () => {
    const list = Array.from({ length: 60 }, (_, i) => item(i));
    const chunks = chunksOf(list, 1);
    expect(rechunk(chunks, list, list)).toBe(chunks);
    expect(chunks.map((c) => c.lazy)).toEqual([false, true, true]);
    expect(flat(rechunk([], [], list))).toEqual(list);
  });
});
