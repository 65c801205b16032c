import type { BlockItem, BlockView, BlocksUpdated } from './types';

export function toBlockItems(views: BlockView[]): BlockItem[] {
  return views.map((b) => ({ id: b.id, start: b.start, end: b.end, line: b.line, html: b.html ?? '' }));
}

/**
 * The payload's blocks in its order; a block whose id is known and whose html is null or
 * unchanged keeps its current record (and so its drawn element), with the new positions.
 */
export function mergeBlocks(current: BlockItem[], payload: BlocksUpdated): BlockItem[] {
  const byId = new Map<number, BlockItem>();
  for (const b of current) byId.set(b.id, b);
  return payload.blocks.map((b) => {
    const old = byId.get(b.id);
    if (old && (b.html === null || b.html === old.html)) {
      if (old.start === b.start && old.end === b.end && old.line === b.line) return old;
      return { ...old, start: b.start, end: b.end, line: b.line };
    }
    return { id: b.id, start: b.start, end: b.end, line: b.line, html: b.html ?? '' };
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
