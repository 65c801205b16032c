// One record per open document, in one map keyed by a stable id: a rename or a move changes
// the record's path and nothing else.
import type { EditorState } from '@codemirror/state';
import type { DocRef } from '../editQueue';
import type { EditorHolder } from '../editor/slot';
import { isInside, movedPath } from '../paths';
import type { BlockItem } from '../types';

export class OpenDoc implements DocRef, EditorHolder {
  path = $state('');
  /** The preview's blocks, as the native side last sent them. */
  blocks = $state.raw<BlockItem[]>([]);
  /** The preview style chosen for it. */
  style = $state('classic');
  /** Its tab shows unsaved changes: set by a batch, cleared by the save that took them all. */
  dirty = $state(false);
  /** Another program changed its file while it had unsaved changes: nothing is saved until the user chose. */
  conflict = $state(false);
  /**
   * Its file is no longer where it was (its folder renamed or deleted, the file removed, or its name
   * now a link that leads elsewhere): nothing is saved, nor closed, until the user chose.
   */
  gone = $state(false);
  /** Resolves once `blocks` holds every block: a large document opens with its first screenful. */
  allBlocks: () => Promise<void> = () => Promise.resolve();

  // The text: see `EditorSlot` (only the editor slot reads and writes these two).
  editor: EditorState | null = null;
  seed: string;

  // The edit queue's bookkeeping, see `DocRef`.
  dead = false;
  resync = false;
  syncedSeq = 0;
  lastSeq = 0;

  constructor(
    readonly id: number,
    path: string,
    text: string,
    blocks: BlockItem[],
  ) {
    this.path = path;
    this.seed = text;
    this.blocks = blocks;
  }
}

/**
 * Every document the native side holds open for this page: the tabs in their order, and the
 * current one. A document opened in the background (a later open overtook it) has a record
 * but no tab until it is shown.
 */
export class OpenDocs {
  tabs = $state<OpenDoc[]>([]);
  current = $state.raw<OpenDoc | null>(null);
  private byId = new Map<number, OpenDoc>();
  private lastId = 0;

  add(path: string, text: string, blocks: BlockItem[]): OpenDoc {
    const doc = new OpenDoc(++this.lastId, path, text, blocks);
    this.byId.set(doc.id, doc);
    return doc;
  }

  find(path: string): OpenDoc | undefined {
    for (const doc of this.byId.values()) if (doc.path === path) return doc;
    return undefined;
  }

  /** The documents inside a folder, at any depth. */
  inside(folder: string): OpenDoc[] {
    return [...this.byId.values()].filter((d) => isInside(d.path, folder));
  }

  /** Gives the document a tab at the end, unless it has one. */
  addTab(doc: OpenDoc): void {
    if (!this.tabs.includes(doc)) this.tabs.push(doc);
  }

  /** Forgets the document; nothing queued for it is sent any more. */
  remove(doc: OpenDoc): void {
    doc.dead = true;
    this.byId.delete(doc.id);
    const i = this.tabs.indexOf(doc);
    if (i >= 0) this.tabs.splice(i, 1);
  }

  /** A note or folder moved from `from` to `to`: the documents in it take their new paths. */
  retarget(from: string, to: string, isDir: boolean): void {
    for (const doc of this.byId.values()) doc.path = movedPath(doc.path, from, to, isDir);
  }
}
