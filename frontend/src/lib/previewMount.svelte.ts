// Which of the preview's groups are in the page. A large document shows its first screen at once
// and mounts the rest in steps after it (held while the user types), with the rest's height guessed
// so the scroll bar holds still meanwhile; once mounted, a group far from the view is parked: its
// blocks leave the page and a box of its measured height keeps their place.
import { flushSync } from 'svelte';
import { FIRST_BATCH } from './firstScreen';
import { mountInSteps } from './mountSteps';
import { CHUNK, type Chunk, chunksOf, rechunk } from './previewChunks.svelte';
import { holdingView } from './previewScroll';
import type { BlockItem } from './types';

const FIRST_CHUNKS = Math.ceil(FIRST_BATCH / CHUNK);
const REST_SLACK = 0.05;
// How far beyond the view a group keeps its elements: two screens above and below.
const NEAR_MARGIN = '200% 0px';

/**
 * The blocks still to mount take the height of their share of the source, at the mounted blocks'
 * pace. The scroll height `held` so far stays while the guess is within REST_SLACK of it, so the
 * bar does not twitch at every step. The answer: the height held now, and what it leaves below
 * the `mounted` height.
 */
export function restHeightGuess(held: number, mounted: number, mountedBytes: number, restBytes: number): { held: number; rest: number } {
  const guessed = mounted + (mountedBytes > 0 ? Math.round((mounted * restBytes) / mountedBytes) : 0);
  const kept = Math.abs(guessed - held) > held * REST_SLACK ? guessed : held;
  return { held: kept, rest: Math.max(0, kept - mounted) };
}

/** The page's elements the mount measures: the scrolling pane and the article holding the group elements. */
export interface PreviewElements {
  scroller: () => HTMLElement;
  article: () => HTMLElement;
}

export class PreviewMount {
  /** The groups of the list shown, mounted or not. */
  chunks = $state.raw<Chunk[]>([]);
  /** Every group is in the page (parked ones as their boxes). */
  allMounted = $state(true);
  /** The guessed height of the groups still to mount, held below the mounted ones. */
  restHeight = $state(0);
  private mountedChunks = $state(0);
  /** The groups the page draws: those mounted so far, from the top. */
  readonly visible = $derived(this.allMounted ? this.chunks : this.chunks.slice(0, this.mountedChunks));
  /** The list the groups hold. */
  shownList: BlockItem[] = [];

  private readonly page: PreviewElements;
  private heldHeight = 0;
  private stopMount = () => {};
  private restFrame = 0;
  // What the mount was started for: another document, or a list that grew by more than a screenful.
  private shownDoc: unknown = undefined;
  private drawnLength = 0;
  private lastInput = 0;
  // The group elements in the page and their groups.
  private readonly chunkEls = new Map<Element, Chunk>();
  private near: IntersectionObserver | null = null;
  // An export wants every block in the page until it has read them.
  private holdAll = 0;

  constructor(page: PreviewElements) {
    this.page = page;
  }

  /** Whether `list` is the document shown read anew (another program changed it): every block a new record, the first and the last too, which an edit never both replaces. */
  isReread(doc: unknown, list: BlockItem[]): boolean {
    const shown = this.shownList;
    return doc === this.shownDoc && list.length > 0 && list[0] !== shown[0] && list.at(-1) !== shown.at(-1);
  }

  /**
   * Groups for `list`, the blocks of `doc`. Another document mounts afresh; far more than a screen
   * of new blocks (a large paste, the rest of a document opened with its first blocks) leaves the
   * groups before them as drawn and mounts the new ones in steps; anything else redraws the groups
   * around the change. The answer says which it was.
   */
  show(doc: unknown, list: BlockItem[]): 'opened' | 'grown' | 'changed' {
    const before = this.chunks;
    const prev = this.shownList;
    this.shownList = list;
    if (doc !== this.shownDoc) {
      this.shownDoc = doc;
      this.chunks = chunksOf(list, FIRST_CHUNKS);
      this.startMount(FIRST_CHUNKS);
      return 'opened';
    }
    if (this.allMounted && list.length - this.drawnLength > FIRST_BATCH) {
      this.chunks = rechunk(before, prev, list, FIRST_CHUNKS);
      let kept = 0;
      while (kept < before.length && this.chunks[kept] === before[kept]) kept++;
      this.startMount(kept + FIRST_CHUNKS);
      return 'grown';
    }
    this.chunks = rechunk(before, prev, list);
    if (this.allMounted) this.drawnLength = list.length;
    else this.lastInput = performance.now();
    return 'changed';
  }

  /** The user typed: the mount's steps wait until a moment after. */
  noteInput(): void {
    this.lastInput = performance.now();
  }

  /** Mounts up to the group of `b` and a screen beyond it at once; the rest keeps coming in steps. */
  mountThrough(b: BlockItem): void {
    if (this.allMounted) return;
    const at = this.chunks.findIndex((c) => c.items.includes(b));
    this.mountUpTo(at < 0 ? this.chunks.length : at + 1 + FIRST_CHUNKS);
  }

  /** Whether the group of `b` is mounted (drawn or parked): its place in the page is known. */
  holds(b: BlockItem): boolean {
    if (this.allMounted) return true;
    const at = this.chunks.findIndex((c) => c.items.includes(b));
    return at >= 0 && at < this.mountedChunks;
  }

  /** Draws the parked group holding `b`, if any, now; the answer tells whether it did. */
  unpark(b: BlockItem): boolean {
    const chunk = this.chunks.find((c) => c.parked && c.items.includes(b));
    if (!chunk) return false;
    chunk.parked = false;
    flushSync();
    return true;
  }

  /** The group a group element draws. */
  groupOf(el: Element): Chunk | undefined {
    return this.chunkEls.get(el);
  }

  /** A Svelte action: watches a group element for its distance from the view. */
  readonly watch = (el: HTMLElement, chunk: Chunk) => {
    this.near ??=
      typeof IntersectionObserver === 'function'
        ? new IntersectionObserver((entries) => this.onNear(entries), { root: this.page.scroller(), rootMargin: NEAR_MARGIN })
        : null;
    this.chunkEls.set(el, chunk);
    this.near?.observe(el);
    return {
      destroy: () => {
        this.chunkEls.delete(el);
        this.near?.unobserve(el);
      },
    };
  };

  /** Keeps every group drawn from now until the answer is called: then the far ones are parked again. */
  hold(): () => void {
    this.holdAll++;
    let held = true;
    return () => {
      if (!held) return;
      held = false;
      this.holdAll--;
      if (this.holdAll > 0 || !this.near) return;
      // Watched afresh, each group is reported near or far once more.
      for (const el of this.chunkEls.keys()) {
        this.near.unobserve(el);
        this.near.observe(el);
      }
    };
  }

  /** Every group in the page now, mounted and drawn (while held, none is parked again). */
  drawEverything(): void {
    if (!this.allMounted) this.mountAll();
    for (const chunk of this.chunks) chunk.parked = false;
  }

  destroy(): void {
    this.stopMount();
    cancelAnimationFrame(this.restFrame);
  }

  /** The first `shown` groups in this frame, the rest after it, a little at a time. */
  private startMount(shown: number): void {
    this.stopMount();
    this.restHeight = 0;
    this.heldHeight = 0;
    if (this.chunks.length <= shown) {
      this.mountAll();
      return;
    }
    this.allMounted = false;
    this.mountedChunks = shown;
    this.measureRestSoon();
    this.stopMount = mountInSteps({
      total: () => this.chunks.length,
      shown: () => (this.allMounted ? this.chunks.length : this.mountedChunks),
      draw: (count) => this.mountUpTo(count),
      lastInput: () => this.lastInput,
    });
  }

  /** The first `count` groups in the page now, laid out at the next frame. */
  private mountUpTo(count: number): void {
    if (this.allMounted || count <= this.mountedChunks) return;
    this.mountedChunks = count;
    if (count >= this.chunks.length) this.mountAll();
    flushSync();
    this.measureRestSoon();
  }

  private mountAll(): void {
    this.stopMount();
    this.allMounted = true;
    this.drawnLength = this.shownList.length;
  }

  // Measured at the frame's start, when the web view lays the page out anyway.
  private measureRestSoon(): void {
    this.restFrame ||= requestAnimationFrame(() => {
      this.restFrame = 0;
      this.guessRestHeight();
    });
  }

  private guessRestHeight(): void {
    const list = this.shownList;
    const lastShown = this.chunks[this.mountedChunks - 1]?.items.at(-1);
    if (this.allMounted || !lastShown) {
      this.restHeight = 0;
      return;
    }
    const guess = restHeightGuess(this.heldHeight, this.page.article().offsetHeight, lastShown.end - list[0].start, list[list.length - 1].end - lastShown.end);
    this.heldHeight = guess.held;
    this.restHeight = guess.rest;
  }

  /**
   * Groups come and go with the view: one far off gives its elements back and keeps the height it
   * was laid out at, so the scroll height stays; one coming near is drawn again. Drawn again it may
   * differ from that height (a narrower pane, an edit meanwhile, margins meeting anew): the view
   * moves with the group at its top, so what the reader looks at stays put.
   */
  private onNear(entries: IntersectionObserverEntry[]): void {
    let changed = false;
    for (const entry of entries) {
      const chunk = this.chunkEls.get(entry.target);
      if (!chunk) continue;
      if (entry.isIntersecting && chunk.parked) {
        chunk.parked = false;
        changed = true;
      } else if (!entry.isIntersecting && !chunk.parked && this.holdAll === 0) {
        chunk.height = entry.boundingClientRect.height;
        chunk.parked = true;
        changed = true;
      }
    }
    if (changed) holdingView(this.page.scroller(), this.page.article(), flushSync);
  }
}
