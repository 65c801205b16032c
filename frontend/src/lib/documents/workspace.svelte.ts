// Workspace operations on notes and folders that may be open: renames, moves, archiving,
// adopting a note from outside, deleting. Each one that changes a path runs after every batch
// already made and before any made later, and open documents follow it to their new paths.
import * as native from '../bridge';
import { errorText } from '../bridge';
import { isInside, movedPath, stem } from '../paths';
import { LAST_KEY, storageGet, storageSet } from '../storage';
import type { DocsContext } from './context';
import type { Opening } from './opening.svelte';
import type { SaveCycle } from './saveCycle.svelte';

export class Workspace {
  constructor(
    private readonly ctx: DocsContext,
    private readonly save: SaveCycle,
    private readonly opening: Opening,
  ) {}

  /** Renames a note in the order of the batches; resolves with its new path. */
  rename(path: string, name: string): Promise<string> {
    return this.save.queue.barrier(async () => {
      const next = await native.noteRename(path, name);
      if (next !== path) this.follow(path, next, false);
      return next;
    });
  }

  async moveEntry(path: string, dest: string, isDir: boolean): Promise<void> {
    try {
      const next = await this.move(path, dest, isDir);
      if (next === path) return;
      this.ctx.shell.toast(dest === '' ? '已移动到根目录' : `已移动到 ${dest}/`);
    } catch (e) {
      this.ctx.error = errorText(e);
    }
  }

  async archivePath(path: string, isDir: boolean): Promise<void> {
    const workspace = this.ctx.workspace;
    if (workspace === '' || !isInside(path, workspace)) {
      this.ctx.shell.toast('仅工作空间内的文档可存档');
      return;
    }
    const archive = workspace + '/Archive';
    if (path === archive || isInside(path, archive)) {
      this.ctx.shell.toast('已在存档目录');
      return;
    }
    try {
      const next = await this.move(path, 'Archive', isDir);
      if (next === path) return;
      this.ctx.shell.toast(isDir ? `已存档文件夹「${stem(path)}」` : `已存档「${stem(path)}」`);
    } catch (e) {
      this.ctx.error = errorText(e);
    }
  }

  /** Moves the archived current document back to the workspace root, editable again. */
  async releaseArchived(): Promise<void> {
    const doc = this.ctx.open.current;
    if (doc === null || !this.ctx.archived) return;
    const path = doc.path;
    try {
      const next = await this.move(path, '', false);
      if (next === path) return;
      this.ctx.shell.toast(`已释放「${stem(path)}」`);
    } catch (e) {
      this.ctx.error = errorText(e);
    }
  }

  /** Copies the current document from outside into the workspace and opens the copy. */
  async adoptCurrent(): Promise<void> {
    const doc = this.ctx.open.current;
    if (doc === null) return;
    try {
      // The copy is taken from the file, so what was typed must be in it first.
      if (!(await this.save.flush())) return;
      // Typing goes on in the copy at the caret the original had.
      const caret = this.ctx.editor.caret(doc);
      const next = await native.noteAdopt(doc.path);
      await this.opening.open(next, doc.style);
      const copy = this.ctx.open.find(next);
      if (copy && caret !== null) this.ctx.editor.placeCaret(copy, caret);
      this.ctx.shell.listingChanged?.();
      this.ctx.shell.toast('已存入工作空间');
    } catch (e) {
      this.ctx.error = errorText(e);
    }
  }

  async newFolder(): Promise<void> {
    try {
      await native.folderCreate();
      this.ctx.shell.listingChanged?.();
    } catch (e) {
      this.ctx.error = errorText(e);
    }
  }

  async deleteNote(path: string): Promise<void> {
    const doc = this.ctx.open.find(path);
    const index = doc ? this.ctx.open.tabs.indexOf(doc) : -1;
    try {
      await this.save.queue.barrier(async () => {
        // Nothing queued for the note may write it back once it is gone.
        if (doc) doc.dead = true;
        try {
          await native.noteDelete(path);
        } catch (e) {
          if (doc) doc.dead = false;
          throw e;
        }
        await native.docClose(path);
      });
    } catch (e) {
      this.ctx.error = errorText(e);
      return;
    }
    this.ctx.shell.listingChanged?.();
    if (!doc) return;
    const current = doc === this.ctx.open.current;
    if (current) this.save.forgetPending();
    this.opening.drop(doc);
    if (current) await this.opening.afterRemoval(Math.max(0, index));
  }

  async deleteFolder(folder: string): Promise<void> {
    try {
      await this.save.queue.barrier(async () => {
        const doomed = this.ctx.open.inside(folder);
        doomed.forEach((d) => (d.dead = true));
        try {
          await native.folderDelete(folder);
        } catch (e) {
          doomed.forEach((d) => (d.dead = false));
          throw e;
        }
      });
    } catch (e) {
      this.ctx.error = errorText(e);
      return;
    }
    this.ctx.shell.listingChanged?.();
    const current = this.ctx.open.current;
    const wasCurrent = current !== null && isInside(current.path, folder);
    if (wasCurrent) this.save.forgetPending();
    for (const doc of this.ctx.open.inside(folder)) {
      await native.docClose(doc.path).catch(() => undefined);
      this.opening.drop(doc);
    }
    if (wasCurrent) await this.opening.afterRemoval(0);
  }

  private move(path: string, dest: string, isDir: boolean): Promise<string> {
    return this.save.queue.barrier(async () => {
      const next = await (isDir ? native.folderMove(path, dest) : native.noteMove(path, dest));
      if (next !== path) this.follow(path, next, isDir);
      return next;
    });
  }

  /** Open documents and the remembered last one follow a rename or move to their new paths. */
  private follow(from: string, to: string, isDir: boolean): void {
    this.ctx.open.retarget(from, to, isDir);
    this.ctx.shell.listingChanged?.();
    const last = storageGet(LAST_KEY);
    if (last !== null) storageSet(LAST_KEY, movedPath(last, from, to, isDir));
  }
}
