import type { BlockItem, BlockSplice, BlockView, BlocksUpdated } from './types';

/**
 * A block record whose id, line, html and source are reactive on their own: when lines move or
 * one block is retyped, only that drawn block changes, not the whole list.
 */
export function blockItem(v: BlockView): BlockItem {
  let id = $state(v.id);
  let line = $state(v.line);
  let html = $state(v.html ?? '');
  let src = $state<string | undefined>(undefined);
  return {
    get id() {
      return id;
    },
    set id(n: number) {
      id = n;
    },
    start: v.start,
    end: v.end,
    get line() {
      return line;
    },
    set line(n: number) {
      line = n;
    },
    get html() {
      return html;
    },
    set html(h: string) {
      html = h;
    },
    get src() {
      return src;
    },
    set src(s: string | undefined) {
      src = s;
    },
  };
}

export function toBlockItems(views: BlockView[]): BlockItem[] {
  return views.map(blockItem);
}

/** A known block takes the payload's id, positions and any new html (its source is then unknown again). */
function takeView(old: BlockItem, b: BlockView): BlockItem {
  if (old.id !== b.id) old.id = b.id;
  if (b.html !== null && b.html !== old.html) {
    old.html = b.html;
    old.src = undefined;
  }
  old.start = b.start;
  old.end = b.end;
  if (old.line !== b.line) old.line = b.line;
  return old;
}

/** The same records in the same order: the list need not be drawn again. */
function sameList(a: BlockItem[], b: BlockItem[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

/**
 * Applies a blocks-updated payload. A block whose id is known keeps its record (and so its drawn
 * element and typeset math), and so does a block a splice retyped in place; the others are new
 * records. When the result holds the same records in the same order, the current list itself
 * comes back, so nothing redraws the list.
 */
export function mergeBlocks(current: BlockItem[], payload: BlocksUpdated): BlockItem[] {
  return payload.splice ? spliceBlocks(current, payload.blocks, payload.splice) : replaceBlocks(current, payload.blocks);
}

/**
 * The payload's blocks in its order. Both lists are usually in the same order, so each block is
 * first looked for where the previous one was found; only a block found elsewhere pays for an
 * index of all current blocks.
 */
function replaceBlocks(current: BlockItem[], blocks: BlockView[]): BlockItem[] {
  let byId: Map<number, number> | null = null;
  let next = 0;
  const find = (id: number): BlockItem | undefined => {
    let at = current[next]?.id === id ? next : undefined;
    if (at === undefined) {
      byId ??= new Map(current.map((b, i) => [b.id, i]));
      at = byId.get(id);
    }
    if (at === undefined) return undefined;
    next = at + 1;
    return current[at];
  };
  const merged = blocks.map((b) => {
    const old = find(b.id);
    return old ? takeView(old, b) : blockItem(b);
  });
  return sameList(merged, current) ? current : merged;
}

/** The window's blocks in place of the replaced run; the blocks after the edit move. */
function spliceBlocks(current: BlockItem[], blocks: BlockView[], s: BlockSplice): BlockItem[] {
  const replaced = current.slice(s.at, s.at + s.removed);
  const kept = new Set(blocks.map((b) => b.id));
  // A retyped block comes back under a new id in its old place. Its record carries on there, so
  // the list stays the same and only that block redraws, however long the document.
  const inPlace = (i: number) =>
    blocks.length === replaced.length && !kept.has(replaced[i].id) ? replaced[i] : undefined;
  const run = blocks.map((b, i) => {
    const old = replaced.find((r) => r.id === b.id) ?? inPlace(i);
    return old ? takeView(old, b) : blockItem(b);
  });
  // The list is in order: only blocks after the replaced run can start past the edit.
  for (let i = s.at + s.removed; i < current.length; i++) {
    const b = current[i];
    if (b.start < s.from) continue;
    b.start += s.bytes;
    b.end += s.bytes;
    if (s.lines !== 0) b.line += s.lines;
  }
  if (sameList(run, replaced)) return current;
  return [...current.slice(0, s.at), ...run, ...current.slice(s.at + s.removed)];
}

/** The last block starting at or before the line; none when the first starts later. Blocks are in line order. */
export function blockAtLine(blocks: BlockItem[], line: number): BlockItem | null {
  let lo = 0;
  let hi = blocks.length - 1;
  let found: BlockItem | null = null;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid].line <= line) {
      found = blocks[mid];
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

const EMPTY_PARAGRAPH = /^<p>\s*<\/p>$/;

export function previewIsEmpty(blocks: BlockItem[]): boolean {
  return blocks.every((b) => {
    const h = b.html.trim();
    return h === '' || EMPTY_PARAGRAPH.test(h);
  });
}
