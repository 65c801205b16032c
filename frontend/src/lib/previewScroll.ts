// Where things are in the scrolling preview: which block is at the middle of the pane (scroll sync
// to the editor), the scroll position that brings a block to the middle (following the caret and
// jumps), and holding the reader's view still while the page above it changes height.
import type { Chunk } from './previewChunks.svelte';

/** The last of `els` whose top is at or above `y` (they are in order). */
export function lastAbove<T extends Element>(els: ArrayLike<T>, y: number): T | null {
  let lo = 0;
  let hi = els.length - 1;
  let found: T | null = null;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (els[mid].getBoundingClientRect().top <= y) {
      found = els[mid];
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

/** The line of a parked group's block at `offset` px below the group's top: the block at the same share of its height. */
export function lineInParked(chunk: Pick<Chunk, 'items' | 'height'>, offset: number): number {
  const items = chunk.items;
  const share = chunk.height > 0 ? offset / chunk.height : 0;
  return items[Math.min(items.length - 1, Math.max(0, Math.floor(share * items.length)))]?.line ?? 0;
}

/**
 * The line of the block at the middle of the pane, 0 where there is none. `groupOf` gives the
 * group drawn by each element of `article`; in a parked one (the view jumped there and its blocks
 * are still to come) the line comes from its share of the group's height.
 */
export function lineAtMiddle(
  scroller: HTMLElement,
  article: HTMLElement,
  groupOf: (el: Element) => Chunk | undefined,
  lineOf: (el: Element | null) => number,
): number {
  const box = scroller.getBoundingClientRect();
  const middle = box.top + box.height / 2;
  const group = lastAbove(article.children, middle);
  const chunk = group && groupOf(group);
  if (!group || !chunk) return 0;
  if (chunk.parked) return lineInParked(chunk, middle - group.getBoundingClientRect().top);
  return lineOf(lastAbove(group.children, middle) ?? group.firstElementChild);
}

/**
 * Whether `el` lies within the middle three fifths of the pane; for an element taller than the
 * pane, whether its point at `share` of its height does.
 */
export function inMiddle(scroller: HTMLElement, el: HTMLElement, share = 0.5): boolean {
  const box = scroller.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  const [top, bottom] = r.height > scroller.clientHeight ? [r.top + r.height * share, r.top + r.height * share] : [r.top, r.bottom];
  return top > box.top + box.height * 0.2 && bottom < box.bottom - box.height * 0.2;
}

/**
 * The scroll position that puts `el` in the middle of the pane (never above the top). An element
 * taller than the pane has its point at `share` of its height put there instead, its middle would
 * show neither its start nor that point; the pane then stays within the element.
 */
export function middleScrollTop(scroller: HTMLElement, el: HTMLElement, share = 0.5): number {
  const box = scroller.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  const top = scroller.scrollTop + (r.top - box.top);
  const view = scroller.clientHeight;
  if (r.height <= view) return Math.max(0, top - (view - r.height) / 2);
  const at = top + r.height * share - view / 2;
  return Math.max(0, top, Math.min(top + r.height - view, at));
}

/** The reader's place: the first block in view, by where it starts in the source, and how far below the view's top it is. */
export interface ReadingAnchor {
  start: number;
  offset: number;
}

/** The first block in view, found among `blocks` by the id its element carries. */
export function readingAnchor(scroller: HTMLElement, blocks: readonly { id: number; start: number }[]): ReadingAnchor | null {
  const top = scroller.getBoundingClientRect().top;
  const el = [...scroller.querySelectorAll<HTMLElement>('.md-block')].find((b) => b.getBoundingClientRect().bottom > top);
  const id = Number(el?.dataset.blockId ?? NaN);
  const b = blocks.find((x) => x.id === id);
  return el && b ? { start: b.start, offset: el.getBoundingClientRect().top - top } : null;
}

/** Scrolls so that `el`, the anchor's block drawn anew, is as far below the view's top as the anchor says. */
export function restoreAnchor(scroller: HTMLElement, el: HTMLElement, anchor: ReadingAnchor): void {
  scroller.scrollTop += el.getBoundingClientRect().top - scroller.getBoundingClientRect().top - anchor.offset;
}

/**
 * Runs `change`, which redraws parts of `article` now, and moves the view with the element at its
 * top by as much as that element moved, so what the reader looks at stays put.
 */
export function holdingView(scroller: HTMLElement, article: HTMLElement, change: () => void): void {
  const anchor = lastAbove(article.children, scroller.getBoundingClientRect().top);
  const before = anchor?.getBoundingClientRect().top ?? 0;
  change();
  const shift = anchor?.isConnected ? anchor.getBoundingClientRect().top - before : 0;
  if (shift !== 0) scroller.scrollTop += shift;
}
