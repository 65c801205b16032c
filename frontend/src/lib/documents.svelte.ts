// The open documents: tabs, caches, the current document and the save cycle.
import { tick } from 'svelte';
import * as native from './bridge';
import { errorText } from './bridge';
import { mergeBlocks, toBlockItems } from './blocks.svelte';
import { EditQueue, newDocRef, type DocRef } from './editQueue';
import { LAST_KEY, storageRemove, storageSet } from './storage';
import type { BlockItem, BlocksUpdated, DocSnapshot, Edit, SaveState, Tab, VaultNote } from './types';

export const SAVE_DEBOUNCE_MS = 800;
export const RENAME_DELAY_MS = 800;
export const CREATE_PAUSE_MS = 5000;

/** What the controller needs of the editor pane. */
export interface EditorHost {
  /** The editor's whole text, or null while there is no editor. */
  text(): string | null;
  /** Replaces the whole text without producing an edit batch. */
  replaceAll(text: string): void;
  /** Forgets the editor state kept for a path. */
  forget(path: string): void;
  /** Moves the editor state kept for a path to its new path. */
  move(from: string, to: string): void;
}

export interface ShellHooks {
  toast(text: string): void;
  typing(): void;
  /** A document opened: the scheme style sheets come with its snapshot. */
  opened(snapshot: DocSnapshot): void;
}

export const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1);
export const stem = (path: string) => fileName(path).replace(/\.(md|markdown)$/i, '');
const isInside = (path: string, folder: string) => path.startsWith(folder + '/');
const clock = () => {
  const d = new Date();
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};
const countChars = (text: string) => {
  let n = 0;
  for (const _ of text) n++;
  return n.toLocaleString();
};

export class Documents {
  currentPath = $state<string | null>(null);
  text = $state('');
  blocks = $state.raw<BlockItem[]>([]);
  tabs = $state<Tab[]>([]);
  styleOf = $state<Record<string, string>>({});
  saveState = $state<SaveState>('saved');
  savedAt = $state('');
  charCount = $state('');
  openingCount = $state(0);
  error = $state<string | null>(null);
  notes = $state.raw<VaultNote[]>([]);
  workspace = $state('');

  archived = $derived(
    this.currentPath !== null && this.workspace !== '' && this.currentPath.startsWith(this.workspace + '/Archive/'),
  );
  outside = $derived(this.currentPath !== null && this.workspace !== '' && !isInside(this.currentPath, this.workspace));
  currentStyle = $derived((this.currentPath !== null && this.styleOf[this.currentPath]) || 'classic');

  private blockCache = new Map<string, BlockItem[]>();
  private textCache = new Map<string, string>();
  private pendingOpen = new Map<string, Promise<DocSnapshot>>();
  private refs = new Map<string, DocRef>();
  private openSeq = 0;
  private generation = 0;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private creating = false;
  private typedWhileCreating = '';
  private lastCreateFailure = 0;
  private autoNamed: { path: string; name: string } | null = null;
  private renaming = false;
  private renameTimer: ReturnType<typeof setTimeout> | null = null;
  private closeRefused = false;
  readonly queue: EditQueue;

  constructor(
    private readonly editor: EditorHost,
    private readonly shell: ShellHooks,
  ) {
    this.queue = new EditQueue(native.docEdit, (_ref, e) => {
      this.error = errorText(e);
      this.queue.barrier(() => this.resync(_ref)).catch(() => undefined);
    });
  }

  // ---- opening ----------------------------------------------------------------------

  async openDocument(path: string): Promise<void> {
    const seq = ++this.openSeq;
    if (this.currentPath !== null) {
      const t = this.editor.text();
      if (t !== null) this.textCache.set(this.currentPath, t);
      void this.flushSave();
    }
    const cachedBlocks = this.blockCache.get(path);
    const cachedText = this.textCache.get(path);
    if (cachedBlocks && cachedText !== undefined) {
      this.show(path, cachedText, cachedBlocks);
      return;
    }
    const counted = !cachedBlocks;
    if (counted) this.openingCount++;
    if (cachedBlocks) this.blocks = cachedBlocks;
    if (cachedText !== undefined) this.text = cachedText;
    try {
      let request = this.pendingOpen.get(path);
      if (!request) {
        request = native.docOpen(path);
        this.pendingOpen.set(path, request);
        const forget = () => this.pendingOpen.delete(path);
        request.then(forget, forget);
      }
      const snap = await request;
      const blocks = withSources(toBlockItems(snap.blocks), () => snap.text);
      if (seq !== this.openSeq) {
        this.blockCache.set(path, blocks);
        if (snap.text !== '') this.textCache.set(path, snap.text);
        return;
      }
      this.shell.opened(snap);
      if (snap.path) {
        this.blockCache.set(snap.path, blocks);
        this.textCache.set(snap.path, snap.text);
      }
      this.show(snap.path, snap.text, blocks, path);
    } catch (e) {
      this.error = errorText(e);
    } finally {
      if (counted) this.openingCount--;
    }
  }

  private show(path: string, text: string, blocks: BlockItem[], remembered = path): void {
    this.text = text;
    this.charCount = countChars(text);
    this.blocks = blocks;
    this.currentPath = path;
    if (path && !this.tabs.some((t) => t.path === path)) this.tabs.push({ path, name: fileName(path), dirty: false });
    this.error = null;
    storageSet(LAST_KEY, remembered);
    this.cancelSaveTimer();
    this.generation++;
    this.saveState = 'saved';
    this.savedAt = '';
  }

  async openWelcome(): Promise<void> {
    let path: string | null;
    try {
      path = await native.welcomeSeed();
    } catch (e) {
      this.error = errorText(e);
      return;
    }
    if (path) {
      await this.openDocument(path);
      this.error = null;
    }
  }

  /** Start-up: the last document when wanted and still there, else the welcome note. */
  async openFirst(last: string | null): Promise<void> {
    if (last) {
      await this.openDocument(last);
      if (this.error !== null) {
        storageRemove(LAST_KEY);
        this.error = null;
        await this.openWelcome();
      }
    } else {
      await this.openWelcome();
    }
    await this.refreshTree();
  }

  selectDocument(path: string): Promise<void> {
    return path === this.currentPath ? Promise.resolve() : this.openDocument(path);
  }

  async refreshTree(): Promise<void> {
    try {
      this.notes = await native.vaultList();
    } catch {
      /* the tree keeps its last listing */
    }
  }

  setStyle(id: string): void {
    if (this.currentPath !== null) this.styleOf[this.currentPath] = id;
  }

  onBlocksUpdated(payload: BlocksUpdated): void {
    if (payload.path !== this.currentPath) return;
    const merged = mergeBlocks(this.blocks, payload);
    const blocks = withSources(merged, () => this.editor.text() ?? this.text);
    this.blocks = blocks;
    this.blockCache.set(payload.path, blocks);
  }

  // ---- editing and saving -------------------------------------------------------------

  private ref(path: string): DocRef {
    let r = this.refs.get(path);
    if (!r) {
      r = newDocRef(path);
      this.refs.set(path, r);
    }
    return r;
  }

  handleEdits(edits: Edit[]): void {
    const t = this.editor.text();
    if (t !== null) this.text = t;
    if (this.creating) {
      this.typedWhileCreating = this.text;
      return;
    }
    if (this.currentPath === null) {
      void this.createUntitledFromTyping();
      return;
    }
    if (this.archived) return;
    this.shell.typing();
    const path = this.currentPath;
    const tab = this.tabs.find((x) => x.path === path);
    if (tab) tab.dirty = true;
    this.queue.edit(this.ref(path), edits).catch(() => undefined);
    this.touched();
  }

  /** A change was sent: the save follows 800 ms after the last one. */
  private touched(): void {
    this.saveState = 'typing';
    this.generation++;
    this.cancelSaveTimer();
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      void this.saveNow(this.generation);
    }, SAVE_DEBOUNCE_MS);
  }

  private cancelSaveTimer(): void {
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = null;
  }

  private textOf(ref: DocRef): string | null {
    if (ref.path === this.currentPath) return this.editor.text() ?? this.text;
    return this.textCache.get(ref.path) ?? null;
  }

  /** Replaces the native text by what the editor shows, after a refused or failed batch. */
  private async resync(ref: DocRef): Promise<void> {
    if (!ref.resync || ref.dead) return;
    const snap = await native.docOpen(ref.path);
    const want = this.textOf(ref);
    if (want === null) throw 'no editor text';
    ref.syncedSeq = this.queue.currentSeq();
    ref.resync = false;
    if (snap.text === want) return;
    try {
      await native.docEdit(ref.path, [{ start: 0, end: snap.text.length, insert: want }]);
    } catch (e) {
      ref.resync = true;
      throw e;
    }
  }

  /** Writes one document once every batch before it is in; true when it was written. */
  private saveRef(ref: DocRef): Promise<boolean> {
    const seq = ref.lastSeq;
    return this.queue.barrier(async () => {
      if (ref.dead) return false;
      if (ref.resync) await this.resync(ref);
      await native.docSave(ref.path);
      if (ref.lastSeq === seq) {
        const tab = this.tabs.find((t) => t.path === ref.path);
        if (tab) tab.dirty = false;
      }
      return true;
    });
  }

  async saveNow(gen: number): Promise<boolean> {
    const path = this.currentPath;
    if (path === null || this.saveState === 'saved') return true;
    this.saveState = 'saving';
    try {
      await this.saveRef(this.ref(path));
      if (gen !== this.generation) return true;
      this.charCount = countChars(this.text);
      this.savedAt = clock();
      this.saveState = 'saved';
      this.closeRefused = false;
      return true;
    } catch (e) {
      if (gen === this.generation) {
        this.saveState = 'typing';
        this.error = errorText(e);
      } else if (path !== this.currentPath) {
        // The save of a document just left failed: its tab stays dirty, and the user is told.
        this.error = errorText(e);
      }
      return false;
    }
  }

  /** Saves the current document now; false when that save failed (the error is shown). */
  async flushSave(): Promise<boolean> {
    this.cancelSaveTimer();
    if (this.currentPath === null || this.saveState === 'saved') return true;
    this.generation++;
    return this.saveNow(this.generation);
  }

  /** Before the window goes: the current document and every other tab left unsaved. */
  async flushAll(): Promise<boolean> {
    let ok = await this.flushSave();
    for (const tab of [...this.tabs]) {
      if (!tab.dirty || tab.path === this.currentPath) continue;
      try {
        await this.saveRef(this.ref(tab.path));
      } catch (e) {
        this.error = errorText(e);
        ok = false;
      }
    }
    return ok;
  }

  /**
   * The window may close when everything is saved. After a failed save the error stays on
   * screen and the window open; asking again closes it anyway, knowingly.
   */
  async readyToClose(): Promise<boolean> {
    if (await this.flushAll()) return true;
    if (this.closeRefused) return true;
    this.closeRefused = true;
    return false;
  }

  // ---- untitled notes and renames ----------------------------------------------------

  async createUntitledFromTyping(): Promise<void> {
    if (this.currentPath !== null || this.creating) return;
    if (this.lastCreateFailure && Date.now() - this.lastCreateFailure < CREATE_PAUSE_MS) return;
    this.creating = true;
    this.typedWhileCreating = this.editor.text() ?? this.text;
    try {
      const path = await native.noteCreate();
      await this.openDocument(path);
      if (this.currentPath !== path) throw this.error ?? 'open failed';
      const base = this.text;
      await tick();
      // Everything typed until now, including while the note was being made.
      const typed = this.typedWhileCreating;
      if (this.editor.text() !== typed) this.editor.replaceAll(typed);
      this.text = typed;
      this.textCache.set(path, typed);
      if (typed !== base) {
        const tab = this.tabs.find((t) => t.path === path);
        if (tab) tab.dirty = true;
        this.queue.edit(this.ref(path), [{ start: 0, end: base.length, insert: typed }]).catch(() => undefined);
        this.touched();
        this.autoRename(typed.split('\n', 1)[0]);
      }
    } catch (e) {
      this.error = errorText(e);
      this.lastCreateFailure = Date.now();
    } finally {
      this.creating = false;
    }
  }

  autoRename(firstLine: string): void {
    if (this.currentPath === null || this.archived) return;
    const m = /^#\s+(.+?)\s*$/.exec(firstLine);
    if (!m) return;
    const path = this.currentPath;
    const title = m[1];
    if (this.renameTimer !== null) clearTimeout(this.renameTimer);
    this.renameTimer = setTimeout(() => {
      this.renameTimer = null;
      void this.runAutoRename(path, title);
    }, RENAME_DELAY_MS);
  }

  private async runAutoRename(path: string, title: string): Promise<void> {
    if (this.renaming || title === '') return;
    const s = stem(path);
    const named = this.autoNamed?.path === path && this.autoNamed.name === s;
    if (!s.startsWith('未命名') && !named) return;
    if (s === title) {
      this.autoNamed = { path, name: title };
      return;
    }
    this.renaming = true;
    try {
      const next = await this.rename(path, title);
      this.autoNamed = { path: next, name: title };
      void this.refreshTree();
    } catch (e) {
      this.error = errorText(e);
    } finally {
      this.renaming = false;
    }
  }

  async renameNote(path: string, name: string): Promise<void> {
    const trimmed = name.trim();
    if (trimmed === '' || this.archived || trimmed === stem(path)) return;
    this.autoNamed = null;
    try {
      const next = await this.rename(path, trimmed);
      if (next !== path) void this.refreshTree();
    } catch (e) {
      this.error = errorText(e);
    }
  }

  /** Renames after every batch already made, before any batch made later. */
  private rename(path: string, name: string): Promise<string> {
    return this.queue.barrier(async () => {
      const next = await native.noteRename(path, name);
      if (next !== path) this.retargetTabs(path, next, false);
      return next;
    });
  }

  /** Tabs, caches, styles, editor states and queued batches follow a moved note or folder. */
  retargetTabs(from: string, to: string, isDir: boolean): void {
    const map = (p: string) => (isDir ? (isInside(p, from) ? to + p.slice(from.length) : null) : p === from ? to : null);
    const moves: [string, string][] = [];
    const known = new Set([...this.tabs.map((t) => t.path), ...this.refs.keys(), ...this.blockCache.keys()]);
    if (this.currentPath !== null) known.add(this.currentPath);
    for (const p of known) {
      const q = map(p);
      if (q !== null) moves.push([p, q]);
    }
    for (const [p, q] of moves) {
      for (const tab of this.tabs) {
        if (tab.path === p) {
          tab.path = q;
          tab.name = fileName(q);
        }
      }
      moveKey(this.blockCache, p, q);
      moveKey(this.textCache, p, q);
      const r = this.refs.get(p);
      if (r) {
        this.refs.delete(p);
        r.path = q;
        this.refs.set(q, r);
      }
      if (p in this.styleOf) {
        this.styleOf[q] = this.styleOf[p];
        delete this.styleOf[p];
      }
      this.editor.move(p, q);
      if (this.currentPath === p) this.currentPath = q;
    }
  }

  // ---- moving, archiving, adopting ---------------------------------------------------

  private move(path: string, dest: string, isDir: boolean): Promise<string> {
    return this.queue.barrier(async () => {
      const next = await (isDir ? native.folderMove(path, dest) : native.noteMove(path, dest));
      if (next !== path) this.retargetTabs(path, next, isDir);
      return next;
    });
  }

  async moveEntry(path: string, dest: string, isDir: boolean): Promise<void> {
    try {
      const next = await this.move(path, dest, isDir);
      if (next === path) return;
      void this.refreshTree();
      this.shell.toast(dest === '' ? '已移动到根目录' : `已移动到 ${dest}/`);
    } catch (e) {
      this.error = errorText(e);
    }
  }

  async archivePath(path: string, isDir: boolean): Promise<void> {
    if (this.workspace === '' || !isInside(path, this.workspace)) {
      this.shell.toast('仅工作空间内的文档可存档');
      return;
    }
    const archive = this.workspace + '/Archive';
    if (path === archive || isInside(path, archive)) {
      this.shell.toast('已在存档目录');
      return;
    }
    try {
      const next = await this.move(path, 'Archive', isDir);
      if (next === path) return;
      void this.refreshTree();
      this.shell.toast(isDir ? `已存档文件夹「${stem(path)}」` : `已存档「${stem(path)}」`);
    } catch (e) {
      this.error = errorText(e);
    }
  }

  async releaseArchived(): Promise<void> {
    const path = this.currentPath;
    if (path === null || !this.archived) return;
    try {
      const next = await this.move(path, '', false);
      if (next === path) return;
      void this.refreshTree();
      this.shell.toast(`已释放「${stem(path)}」`);
    } catch (e) {
      this.error = errorText(e);
    }
  }

  async adoptCurrent(): Promise<void> {
    const path = this.currentPath;
    if (path === null) return;
    const style = this.currentStyle;
    try {
      // The copy is taken from the file, so what was typed must be in it first.
      if (!(await this.flushSave())) return;
      const next = await native.noteAdopt(path);
      this.styleOf[next] = style;
      await this.openDocument(next);
      void this.refreshTree();
      this.shell.toast('已存入工作空间');
    } catch (e) {
      this.error = errorText(e);
    }
  }

  async newNote(): Promise<void> {
    try {
      const path = await native.noteCreate();
      await this.openDocument(path);
      void this.refreshTree();
    } catch (e) {
      this.error = errorText(e);
    }
  }

  async newFolder(): Promise<void> {
    try {
      await native.folderCreate();
      void this.refreshTree();
    } catch (e) {
      this.error = errorText(e);
    }
  }

  // ---- closing and deleting ----------------------------------------------------------

  /** Forgets everything kept for a path that is gone from the interface. */
  private drop(path: string): void {
    this.blockCache.delete(path);
    this.textCache.delete(path);
    delete this.styleOf[path];
    const r = this.refs.get(path);
    if (r) r.dead = true;
    this.refs.delete(path);
    this.editor.forget(path);
    const i = this.tabs.findIndex((t) => t.path === path);
    if (i >= 0) this.tabs.splice(i, 1);
  }

  private async openAfterRemoval(index: number): Promise<void> {
    this.currentPath = null;
    if (this.tabs.length === 0) {
      this.blocks = [];
      this.text = '';
      await this.newNote();
      return;
    }
    await this.openDocument(this.tabs[Math.min(index, this.tabs.length - 1)].path);
  }

  async closeTab(path: string): Promise<void> {
    const index = this.tabs.findIndex((t) => t.path === path);
    if (index < 0) return;
    const current = path === this.currentPath;
    // A tab whose last save failed is not closed: its text would be lost.
    const saved = current ? await this.flushSave() : !this.tabs[index].dirty || (await this.trySave(path));
    if (!saved) return;
    try {
      await this.queue.barrier(() => native.docClose(path));
    } catch (e) {
      this.error = errorText(e);
      return;
    }
    const at = this.tabs.findIndex((t) => t.path === path);
    this.drop(path);
    if (current) await this.openAfterRemoval(at < 0 ? index : at);
  }

  private async trySave(path: string): Promise<boolean> {
    try {
      return await this.saveRef(this.ref(path));
    } catch (e) {
      this.error = errorText(e);
      return false;
    }
  }

  async deleteNotePath(path: string): Promise<void> {
    const index = this.tabs.findIndex((t) => t.path === path);
    const ref = this.ref(path);
    try {
      await this.queue.barrier(async () => {
        // Nothing queued for the note may write it back once it is gone.
        ref.dead = true;
        try {
          await native.noteDelete(path);
        } catch (e) {
          ref.dead = false;
          throw e;
        }
        await native.docClose(path);
      });
    } catch (e) {
      this.error = errorText(e);
      return;
    }
    const current = path === this.currentPath;
    if (current) this.forgetPendingSave();
    this.drop(path);
    void this.refreshTree();
    if (current) await this.openAfterRemoval(Math.max(0, index));
  }

  /** The current document is gone: its debounced save must not run. */
  private forgetPendingSave(): void {
    this.cancelSaveTimer();
    this.generation++;
    this.saveState = 'saved';
  }

  async deleteFolderPath(folder: string): Promise<void> {
    const inside = (p: string) => isInside(p, folder);
    try {
      await this.queue.barrier(async () => {
        const doomed = [...this.refs.values()].filter((r) => inside(r.path));
        doomed.forEach((r) => (r.dead = true));
        try {
          await native.folderDelete(folder);
        } catch (e) {
          doomed.forEach((r) => (r.dead = false));
          throw e;
        }
      });
    } catch (e) {
      this.error = errorText(e);
      return;
    }
    const wasCurrent = this.currentPath !== null && inside(this.currentPath);
    if (wasCurrent) this.forgetPendingSave();
    for (const tab of this.tabs.filter((t) => inside(t.path))) {
      await native.docClose(tab.path).catch(() => undefined);
      this.drop(tab.path);
    }
    if (wasCurrent) await this.openAfterRemoval(0);
    void this.refreshTree();
  }
}

function moveKey<V>(map: Map<string, V>, from: string, to: string): void {
  const v = map.get(from);
  if (v === undefined) return;
  map.delete(from);
  map.set(to, v);
}

/**
 * Gives new blocks whose html holds "$" their Markdown source (from `text`, in which block
 * offsets count UTF-8 bytes), so formulas can be typeset from what was typed. A block keeps
 * the source it was given while its html stays the same. The text is only read when such a
 * block is there: building it from the editor costs a pass over the whole document.
 */
function withSources(blocks: BlockItem[], text: () => string): BlockItem[] {
  let bytes: Uint8Array | null = null;
  const decoder = new TextDecoder();
  for (const b of blocks) {
    if (b.src !== undefined || !b.html.includes('$')) continue;
    bytes ??= new TextEncoder().encode(text());
    b.src = decoder.decode(bytes.subarray(b.start, b.end));
  }
  return blocks;
}
