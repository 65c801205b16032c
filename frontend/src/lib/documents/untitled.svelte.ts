// Untitled notes and their names. Typing with no document open makes a new note that takes
// what was typed; a note still named "未命名…" follows the first heading typed into it, until
// the user renames it.
import type { EditorState } from '@codemirror/state';
import * as native from '../bridge';
import { errorText } from '../bridge';
import { stateText } from '../editor/slot';
import { stem } from '../paths';
import type { DocsContext } from './context';
import type { Opening } from './opening.svelte';
import type { SaveCycle } from './saveCycle.svelte';
import type { Workspace } from './workspace.svelte';

export const RENAME_DELAY_MS = 800;
export const CREATE_PAUSE_MS = 5000;

export class Untitled {
  private creating = false;
  /** The editor state at the last keystroke since the note began to be made. */
  private typed: EditorState | null = null;
  private lastCreateFailure = 0;
  /** The note this page named last, and that name: it may follow its heading further. */
  private autoNamed: { path: string; name: string } | null = null;
  private renaming = false;
  private renameTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly ctx: DocsContext,
    private readonly save: SaveCycle,
    private readonly opening: Opening,
    private readonly workspace: Workspace,
  ) {}

  /**
   * Takes a keystroke when no document can take it: while the note is being made it is kept
   * for the note, and with no document open it starts making one. False when a document
   * takes it.
   */
  took(): boolean {
    if (this.creating) {
      this.typed = this.ctx.editor.live();
      return true;
    }
    if (this.ctx.open.current !== null) return false;
    this.ctx.untitledTyped = (this.ctx.editor.live()?.doc.length ?? 0) > 0;
    void this.createFromTyping();
    return true;
  }

  private async createFromTyping(): Promise<void> {
    if (this.lastCreateFailure && Date.now() - this.lastCreateFailure < CREATE_PAUSE_MS) return;
    this.creating = true;
    this.typed = this.ctx.editor.live();
    try {
      const path = await native.noteCreate();
      await this.opening.open(path);
      const doc = this.ctx.open.current;
      if (doc === null || doc.path !== path) throw this.ctx.error ?? 'open failed';
      const base = this.ctx.editor.text(doc);
      // Everything typed until now, including while the note was being made.
      const typed = this.typed ? stateText(this.typed) : '';
      if (base !== typed) this.ctx.editor.replaceAll(typed);
      if (typed !== base) {
        this.save.edited(doc, [{ start: 0, end: base.length, insert: typed }]);
        this.autoRename(typed.split('\n', 1)[0]);
      }
    } catch (e) {
      this.ctx.error = errorText(e);
      this.lastCreateFailure = Date.now();
    } finally {
      this.creating = false;
      this.typed = null;
    }
  }

  /** The first line of the current document changed: an untitled note may take it as its name. */
  autoRename(firstLine: string): void {
    const doc = this.ctx.open.current;
    if (doc === null || this.ctx.archived) return;
    const m = /^#\s+(.+?)\s*$/.exec(firstLine);
    if (!m) return;
    const path = doc.path;
    const title = m[1];
    if (this.renameTimer !== null) clearTimeout(this.renameTimer);
    this.renameTimer = setTimeout(() => {
      this.renameTimer = null;
      void this.runAutoRename(path, title);
    }, RENAME_DELAY_MS);
  }

  /** The user renames a note: it keeps that name from then on. */
  async renameNote(path: string, name: string): Promise<void> {
    const trimmed = name.trim();
    if (trimmed === '' || this.ctx.archived || trimmed === stem(path)) return;
    this.autoNamed = null;
    try {
      await this.workspace.rename(path, trimmed);
    } catch (e) {
      this.ctx.error = errorText(e);
    }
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
      const next = await this.workspace.rename(path, title);
      this.autoNamed = { path: next, name: title };
    } catch (e) {
      this.ctx.error = errorText(e);
    } finally {
      this.renaming = false;
    }
  }
}
