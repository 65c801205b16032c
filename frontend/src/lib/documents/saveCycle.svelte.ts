// The save cycle: edit batches go to the native side in order, and the current document is
// written 800 ms after its last batch; leaving it, closing its tab or the window writes it at
// once. A refused batch makes the next write put the editor's whole text back first.
import * as native from '../bridge';
import { errorText } from '../bridge';
import { EditQueue } from '../editQueue';
import type { Edit, SaveState } from '../types';
import type { DocsContext } from './context';
import type { OpenDoc } from './openDoc.svelte';

/** Added to a save's error when the window stayed open for it. */
export const CLOSE_AGAIN_DISCARDS = '。修改仍在编辑器里，再关闭一次将丢弃未保存的修改';

export const SAVE_DEBOUNCE_MS = 800;

const clock = () => {
  const d = new Date();
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};
const countChars = (text: string) => {
  let n = 0;
  for (const _ of text) n++;
  return n.toLocaleString();
};

export class SaveCycle {
  /** Of the current document. */
  state = $state<SaveState>('saved');
  savedAt = $state('');
  /** Characters of the current document, counted when it is shown and when it is saved. */
  charCount = $state('');
  readonly queue: EditQueue<OpenDoc>;
  private timer: ReturnType<typeof setTimeout> | null = null;
  // Bumped by every batch and every switch of document: a save that finds it changed leaves
  // the status to what came later.
  private generation = 0;
  private closeRefused = false;
  /** The error line a failed save put up: the next save that succeeds takes it down. */
  private saveError: string | null = null;

  constructor(private readonly ctx: DocsContext) {
    this.queue = new EditQueue<OpenDoc>(native.docEdit, (doc, e) => {
      ctx.error = errorText(e);
      this.queue.barrier(() => this.resync(doc)).catch(() => undefined);
    });
  }

  /** A batch the user made in `doc`: it goes out, and the save follows 800 ms after the last one. */
  edited(doc: OpenDoc, edits: Edit[]): void {
    doc.dirty = true;
    this.queue.edit(doc, edits).catch(() => undefined);
    this.state = 'typing';
    this.generation++;
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.saveCurrent(this.generation);
    }, SAVE_DEBOUNCE_MS);
  }

  /** `doc` was just shown: it starts saved, its count taken from its text. */
  restart(doc: OpenDoc): void {
    this.charCount = countChars(this.ctx.editor.text(doc));
    this.cancelTimer();
    this.generation++;
    this.state = 'saved';
    this.savedAt = '';
  }

  /** The current document is gone: its debounced save must not run. */
  forgetPending(): void {
    this.cancelTimer();
    this.generation++;
    this.state = 'saved';
  }

  /** Saves the current document now; false when that save failed (the error is shown). */
  async flush(): Promise<boolean> {
    this.cancelTimer();
    if (this.ctx.open.current === null || this.state === 'saved') return true;
    this.generation++;
    return this.saveCurrent(this.generation);
  }

  /** Before the window goes: the current document and every other tab left unsaved, but those in conflict. */
  async flushAll(): Promise<boolean> {
    // A document in conflict is no failure here: the close asks the user about it.
    let ok = (await this.flush()) || this.ctx.open.current?.conflict === true;
    for (const doc of [...this.ctx.open.tabs]) {
      if (!doc.dirty || doc === this.ctx.open.current) continue;
      try {
        await this.write(doc);
      } catch (e) {
        await this.failed(doc, e);
        if (!doc.conflict) ok = false;
      }
    }
    return ok;
  }

  /**
   * The window may close when everything is saved. After a failed save the error stays on
   * screen, saying what a second close costs, and the window open; asking again closes it anyway.
   */
  async readyToClose(): Promise<boolean> {
    if (await this.flushAll()) return true;
    if (this.closeRefused) return true;
    this.closeRefused = true;
    if (this.ctx.error) this.ctx.error = `${this.ctx.error}${CLOSE_AGAIN_DISCARDS}`;
    return false;
  }

  /** Saves a document that is not the current one; false (the error shown) when that failed. */
  async trySave(doc: OpenDoc): Promise<boolean> {
    try {
      return await this.write(doc);
    } catch (e) {
      await this.failed(doc, e);
      return false;
    }
  }

  /**
   * Writes the document over what another program put in its file: the user chose their own
   * text. False (the error shown) when that failed.
   */
  async overwrite(doc: OpenDoc): Promise<boolean> {
    const seq = doc.lastSeq;
    try {
      if (!(await this.write(doc, true))) return false;
    } catch (e) {
      this.ctx.error = errorText(e);
      return false;
    }
    if (doc === this.ctx.open.current && doc.lastSeq === seq) {
      this.cancelTimer();
      this.generation++;
      this.markSaved(doc);
    }
    return true;
  }

  /** The current document's text is on disk: the status bar says so. */
  private markSaved(doc: OpenDoc): void {
    this.charCount = countChars(this.ctx.editor.text(doc));
    this.savedAt = clock();
    this.state = 'saved';
    this.closeRefused = false;
    if (this.saveError !== null && this.ctx.error?.startsWith(this.saveError)) this.ctx.error = null;
    this.saveError = null;
  }

  /**
   * A failed save: when another program changed the file meanwhile, the document is in conflict
   * (the banner offers the ways out); any other failure goes to the error line. A save that lost
   * such a race may have kept the other version beside the note, so the tree is listed again.
   */
  private async failed(doc: OpenDoc, e: unknown): Promise<void> {
    const change = doc.dead ? false : await native.docCheck(doc.path).catch(() => false);
    if (change === 'gone') {
      doc.gone = true;
      this.ctx.shell.listingChanged?.();
    } else if (change) {
      doc.conflict = true;
      this.ctx.shell.listingChanged?.();
    } else this.ctx.error = this.saveError = errorText(e);
  }

  private async saveCurrent(gen: number): Promise<boolean> {
    const doc = this.ctx.open.current;
    if (doc === null || this.state === 'saved') return true;
    // Another program changed or moved its file: nothing is written until the user chose what to keep.
    if (doc.conflict || doc.gone) {
      this.state = 'typing';
      return false;
    }
    this.state = 'saving';
    try {
      await this.write(doc);
      if (gen !== this.generation) return true;
      this.markSaved(doc);
      return true;
    } catch (e) {
      if (gen === this.generation) {
        this.state = 'typing';
        await this.failed(doc, e);
      } else if (doc !== this.ctx.open.current) {
        // The save of a document just left failed: its tab stays dirty, and the user is told.
        await this.failed(doc, e);
      }
      return false;
    }
  }

  /**
   * Writes one document with every batch before it; true when it was written. Keys typed while
   * the file is being written go out meanwhile: only a resync holds them back.
   */
  private async write(doc: OpenDoc, overwrite = false): Promise<boolean> {
    const seq = doc.lastSeq;
    if ((doc.conflict || doc.gone) && !overwrite) return false;
    if (!doc.resync) {
      const saved = await this.queue.inOrder(async () => {
        if (doc.dead) return false;
        await native.docSave(doc.path, overwrite);
        return true;
      });
      // Unless a batch sent before the save was refused: the file lacks it, so it is put back first.
      if (!doc.resync) {
        if (saved && doc.lastSeq === seq) doc.dirty = false;
        return saved;
      }
    }
    return this.queue.barrier(async () => {
      if (doc.dead) return false;
      if (doc.resync) await this.resync(doc);
      await native.docSave(doc.path, overwrite);
      if (doc.lastSeq === seq) doc.dirty = false;
      return true;
    });
  }

  /** Replaces the native text by what the editor holds, after a refused or failed batch. */
  async resync(doc: OpenDoc): Promise<void> {
    if (!doc.resync || doc.dead) return;
    const snap = await native.docOpen(doc.path);
    const want = this.ctx.editor.text(doc);
    doc.syncedSeq = this.queue.currentSeq();
    doc.resync = false;
    if (snap.text === want) return;
    try {
      await native.docEdit(doc.path, [{ start: 0, end: snap.text.length, insert: want }]);
    } catch (e) {
      doc.resync = true;
      throw e;
    }
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
