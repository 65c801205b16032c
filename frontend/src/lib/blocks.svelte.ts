import type { BlockItem, BlockView, BlocksUpdated } from './types';

/**
 * A block record whose line is reactive on its own: when lines move, only each drawn block's
 * line attribute changes, not the whole row.
 */
export function blockItem(v: BlockView): BlockItem {
  let line = $state(v.line);
  return {
    id: v.id,
    start: v.start,
    end: v.end,
    html: v.html ?? '',
    get line() {
      return line;
    },
    set line(n: number) {
      line = n;
    },
  };
}

export function toBlockItems(views: BlockView[]): BlockItem[] {
  return views.map(blockItem);
}

/**
 * The payload's blocks in its order. A block whose id is known and whose html is null or
 * unchanged keeps its record (and so its drawn element and typeset math), which takes the
 * new positions; the others are new records.
 */
export function mergeBlocks(current: BlockItem[], payload: BlocksUpdated): BlockItem[] {
  const byId = new Map<number, BlockItem>();
  for (const b of current) byId.set(b.id, b);
  return payload.blocks.map((b) => {
    const old = byId.get(b.id);
    if (!old || (b.html !== null && b.html !== old.html)) return blockItem(b);
    old.start = b.start;
    old.end = b.end;
    if (old.line !== b.line) old.line = b.line;
    return old;
  });
}

/** The last block starting at or before the line; none when the first starts later. */
export function blockAtLine(blocks: BlockItem[], line: number): BlockItem | null {
  let found: BlockItem | null = null;
  for (const b of blocks) {
    if (b.line > line) break;
    found = b;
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
