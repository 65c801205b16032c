// Files another program changes while they are open. A document without unsaved changes takes
// the file's text in place; one with unsaved changes is in conflict, and nothing is saved until
// the user chose: the file's text, their own over it, or their own as a new note beside it.
// A document whose file is gone from where it was (moved, removed, replaced by a link to elsewhere)
// waits for the user too: its text saved at the old place again, saved as a new note, or dropped.
// Closing its tab or the window first asks, so no text that is not on disk is ever dropped.
import * as native from '../bridge';
import { errorText } from '../bridge';
import { fileName } from '../paths';
import type { DocSnapshot } from '../types';
import type { DocsContext } from './context';
import type { OpenDoc } from './openDoc.svelte';
import type { Opening } from './opening.svelte';
import type { SaveCycle } from './saveCycle.svelte';

/** A close waiting for the user's choice about a document in conflict: the window's, or a tab's. */
export type PendingClose = { window: true } | { window: false; doc: OpenDoc };

export class DiskChanges {
  /** Set while a close waits; the banner then says that the choice comes first. */
  closing = $state.raw<PendingClose | null>(null);

  constructor(
    private readonly ctx: DocsContext,
    private readonly save: SaveCycle,
    private readonly opening: Opening,
  ) {}

  /** The native side saw the file of an open document change, or go. */
  async changed(path: string, gone = false): Promise<void> {
    const doc = this.ctx.open.find(path);
    if (doc) await this.noticed(doc, gone ? 'gone' : true);
  }

  /** Looks at the files again (the window gained focus, a tab was shown): a watch can miss a change. */
  async check(docs: OpenDoc[]): Promise<void> {
    for (const doc of docs) {
      if (doc.dead || doc.conflict || doc.gone) continue;
      const change = await this.save.queue.inOrder(() => native.docCheck(doc.path)).catch(() => false);
      if (change) await this.noticed(doc, change);
    }
  }

  /** The close of a tab: false when it has to wait for the user's choice about its document. */
  mayCloseTab(doc: OpenDoc): boolean {
    if (!doc.conflict && !doc.gone) return true;
    this.ask({ window: false, doc });
    return false;
  }

  /** The close of the window: false when it has to wait for the user's choice about a document. */
  mayCloseWindow(): boolean {
    const waits = (d: OpenDoc | null) => d !== null && (d.conflict || d.gone);
    const doc = waits(this.ctx.open.current) ? this.ctx.open.current : this.ctx.open.tabs.find(waits);
    if (!doc) return true;
    this.ask({ window: true });
    if (doc !== this.ctx.open.current) void this.opening.open(doc.path);
    return false;
  }

  /** The close waits no longer; the document stays as it is. */
  cancel(): void {
    this.closing = null;
  }

  /** The file's text replaces the user's changes. */
  async takeFile(doc: OpenDoc): Promise<void> {
    if (await this.reload(doc)) await this.resume(doc);
  }

  /** The user's text replaces the file's. */
  async keepMine(doc: OpenDoc): Promise<void> {
    doc.conflict = false;
    if (await this.save.overwrite(doc)) await this.resume(doc);
    else doc.conflict = true;
  }

  /** The user's text goes to a new note beside the file, which keeps the other program's text. */
  async saveAsNew(doc: OpenDoc): Promise<void> {
    const caret = this.ctx.editor.caret(doc);
    const out = await this.copyOut(doc);
    if (out === null) return;
    const { copy, copied } = out;
    if (!(await this.reload(doc, copied))) return;
    if (this.closing?.window !== true) await this.openCopy(copy, caret);
    await this.resume(doc);
  }

  /** The file is gone: the user's text goes back where it was, the folders made again as needed. */
  async restore(doc: OpenDoc): Promise<void> {
    doc.gone = false;
    if (await this.save.overwrite(doc)) {
      this.ctx.shell.listingChanged?.();
      await this.resume(doc);
    } else doc.gone = true;
  }

  /** The file is gone: the user's text becomes a new note (beside it, or in the workspace when its folder went too). */
  async saveGoneAsNew(doc: OpenDoc): Promise<void> {
    const caret = this.ctx.editor.caret(doc);
    const out = await this.copyOut(doc);
    if (out === null) return;
    if (this.closing?.window !== true) await this.openCopy(out.copy, caret);
    await this.dropGone(doc);
  }

  /** Opens the user's copy; they type on in it where they were, not at its start. */
  private async openCopy(copy: string, caret: number | null): Promise<void> {
    await this.opening.open(copy);
    const opened = this.ctx.open.find(copy);
    if (opened && caret !== null) this.ctx.editor.placeCaret(opened, caret);
  }

  /** The file is gone and the user lets the text go too. */
  async discard(doc: OpenDoc): Promise<void> {
    await this.dropGone(doc);
  }

  /**
   * The user's text as a new note beside the file (in the workspace when its folder is gone): its
   * path, and the last key it holds (keys typed while it is written are not in it). Null when that
   * failed; the error is shown.
   */
  private async copyOut(doc: OpenDoc): Promise<{ copy: string; copied: number } | null> {
    let copied = doc.lastSeq;
    try {
      const copy = await this.save.queue.barrier(async () => {
        if (doc.resync) await this.save.resync(doc);
        copied = doc.lastSeq;
        return native.docSaveCopy(doc.path);
      });
      this.ctx.shell.listingChanged?.();
      this.ctx.shell.toast(`你的版本已另存为「${fileName(copy)}」`);
      return { copy, copied };
    } catch (e) {
      this.ctx.error = errorText(e);
      return null;
    }
  }

  private async dropGone(doc: OpenDoc): Promise<void> {
    const closing = this.closing;
    doc.gone = false;
    doc.dirty = false;
    if (doc === this.ctx.open.current) this.save.forgetPending();
    if (closing !== null && (closing.window || closing.doc === doc)) this.closing = null;
    await this.opening.closeTab(doc.path);
    if (closing?.window) await native.windowClose().catch(() => undefined);
  }

  private async noticed(doc: OpenDoc, change: true | 'gone' = true): Promise<void> {
    if (doc.dead || doc.conflict || doc.gone) return;
    if (change === 'gone') {
      doc.gone = true;
      this.ctx.shell.listingChanged?.();
      return;
    }
    if (doc.dirty || doc.resync) doc.conflict = true;
    else await this.reload(doc);
  }

  /**
   * The document takes its file's text: the native side reads the file again and the editor takes
   * the text in place. Keys typed meanwhile were made on the text before: they stay in the editor,
   * the native side gets the editor's text back, and the document is in conflict; so are keys typed
   * after `seq`, the last the caller has kept elsewhere. True when reloaded.
   */
  private async reload(doc: OpenDoc, seq = doc.lastSeq): Promise<boolean> {
    let snap: DocSnapshot | null;
    try {
      snap = await this.save.queue.barrier(async () => {
        if (doc.dead) return null;
        await native.docClose(doc.path);
        // All its blocks at once: a first screen's worth would shorten the preview and lose its scroll.
        const read = await native.docOpen(doc.path);
        doc.resync = doc.lastSeq !== seq;
        return read;
      });
    } catch (e) {
      // The file could not be read again: the editor's text goes back to the native side with the next save.
      doc.resync = true;
      this.ctx.error = errorText(e);
      return false;
    }
    if (snap === null) return false;
    if (doc.resync) {
      doc.conflict = true;
      return false;
    }
    this.ctx.editor.replace(doc, snap.text);
    this.opening.fill(doc, snap);
    doc.dirty = false;
    doc.conflict = false;
    if (doc === this.ctx.open.current) this.save.restart(doc);
    return true;
  }

  /** After a choice: a close that waited for it goes on. */
  private async resume(doc: OpenDoc): Promise<void> {
    const closing = this.closing;
    if (closing === null) return;
    if (!closing.window && closing.doc !== doc) return;
    this.closing = null;
    if (closing.window) await native.windowClose().catch(() => undefined);
    else await this.opening.closeTab(doc.path);
  }

  private ask(closing: PendingClose): void {
    this.closing = closing;
    if (!closing.window && closing.doc !== this.ctx.open.current) void this.opening.open(closing.doc.path);
  }
}
