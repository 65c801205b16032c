import { describe, expect, it } from 'vitest';
import { CHUNK, chunksOf, rechunk, type Chunk } from '../src/lib/previewChunks.svelte';
import { restHeightGuess } from '../src/lib/previewMount.svelte';
import { lastAbove, lineInParked } from '../src/lib/previewScroll';
import type { BlockItem } from '../src/lib/types';

const item = (id: number, line = 1): BlockItem => ({ id, start: 0, end: 0, line, html: '' });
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

describe('the height held for the blocks still to mount', () => {
  it('stays while the mounted blocks keep their pace, so the scroll bar holds still, and follows a pace that changed', () => {
    const rand = random(3);
    const total = 100_000;
    let held = 0;
    const pace = (bytes: number) => (bytes <= 60_000 ? bytes * 0.5 : 30_000 + (bytes - 60_000) * 2); // images from 60 KB on
    const heights: number[] = [];
    for (let bytes = 5_000; bytes < total; bytes += 5_000) {
      // Laid out within 2 % of the pace, as real blocks are.
      const mounted = Math.round(pace(bytes) * (1 + (rand() - 0.5) * 0.04));
      const guess = restHeightGuess(held, mounted, bytes, total - bytes);
      expect(guess.rest, `${bytes} bytes`).toBe(Math.max(0, guess.held - mounted));
      heights.push(guess.held);
      held = guess.held;
    }
    const steady = heights.slice(0, 60_000 / 5_000);
    expect(new Set(steady).size).toBe(1);
    expect(Math.abs(steady[0] - 50_000)).toBeLessThan(1_000);
    // Past the images' start the guess grows far beyond 5 %: the held height moves with it.
    expect(heights.at(-1)).toBeGreaterThan(steady[0] * 1.5);
  });

  it('moves only beyond 5 %, and leaves nothing below once the mounted blocks pass it', () => {
    const cases: [string, Parameters<typeof restHeightGuess>, { held: number; rest: number }][] = [
      ['nothing held yet', [0, 100, 1_000, 9_000], { held: 1_000, rest: 900 }],
      ['4 % off: held', [1_000, 100, 1_000, 9_400], { held: 1_000, rest: 900 }],
      ['6 % off: moved', [1_000, 100, 1_000, 9_600], { held: 1_060, rest: 960 }],
      ['no bytes mounted: the mounted height alone', [0, 100, 0, 5_000], { held: 100, rest: 0 }],
      ['mounted past the held height', [1_000, 1_030, 1_000, 0], { held: 1_000, rest: 0 }],
    ];
    for (const [name, args, want] of cases) expect(restHeightGuess(...args), name).toEqual(want);
  });
});

describe('where the preview is scrolled to', () => {
  const at = (top: number) => ({ getBoundingClientRect: () => ({ top }) }) as Element;

  it('lastAbove finds the last element whose top is at or above a height, as a walk down the list does', () => {
    const rand = random(5);
    for (let round = 0; round < 200; round++) {
      let top = -500;
      const els = Array.from({ length: Math.floor(rand() * 40) }, () => at((top += Math.floor(rand() * 3) * 10)));
      const y = Math.floor(rand() * 1_000) - 600;
      const walked = els.filter((el) => el.getBoundingClientRect().top <= y).at(-1) ?? null;
      expect(lastAbove(els, y), `round ${round}`).toBe(walked);
    }
  });

  it("a parked group's line is that of the block at the same share of its height, clamped to its blocks", () => {
    const chunk = { items: [item(1, 10), item(2, 20), item(3, 30), item(4, 40)], height: 400 };
    const cases: [string, Pick<Chunk, 'items' | 'height'>, number, number][] = [
      ['the top', chunk, 0, 10],
      ['a third down', chunk, 133, 20],
      ['the last quarter', chunk, 399, 40],
      ['above the group', chunk, -50, 10],
      ['below the group', chunk, 900, 40],
      ['never measured', { ...chunk, height: 0 }, 200, 10],
      ['no blocks', { items: [], height: 400 }, 200, 0],
    ];
    for (const [name, group, offset, line] of cases) expect(lineInParked(group, offset), name).toBe(line);
  });
});
