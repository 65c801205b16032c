// Untitled notes and their names. Typing with no document open makes a new note that takes
// what was typed; a note still named "未命名…" follows the first heading typed into it, until
// the user renames it.
import * as native from '../bridge';
import { errorText } from '../bridge';
import { stem } from '../paths';
import type { DocsContext } from './context';
import type { Opening } from './opening.svelte';
import type { SaveCycle } from './saveCycle.svelte';
import type { Workspace } from './workspace.svelte';

export const RENAME_DELAY_MS = 800;
export const CREATE_PAUSE_MS = 5000;

const NAME_WITH_SEPARATOR = '重命名失败: 名称不能包含 “/”';

export class Untitled {
  /** The note being made from the untitled page, until it is shown and has what was typed. */
  private creating: Promise<void> | null = null;
  private lastCreateFailure = 0;
  /** The note this page named last, and that name: it may follow its heading further. */
  private autoNamed: { path: string; name: string } | null = null;
  private renaming: Promise<void> | null = null;
  private renameTimer: { run: () => Promise<void>; timer: ReturnType<typeof setTimeout> } | null = null;

  constructor(
    private readonly ctx: DocsContext,
    private readonly save: SaveCycle,
    private readonly opening: Opening,
    private readonly workspace: Workspace,
  ) {}

  /**
   * Takes a keystroke when no document can take it: while the note is being made the untitled
   * page keeps it (the note takes the page over), and with no document open it starts making
   * one. False when a document takes it. `typedLength` is the page's text length with the
   * keystroke, which the editor hands over before its own state has it.
   */
  took(typedLength = this.ctx.editor.live()?.doc.length ?? 0): boolean {
    if (this.creating) return true;
    if (this.ctx.open.current !== null) return false;
    this.ctx.untitledTyped = typedLength > 0;
    if (this.lastCreateFailure && Date.now() - this.lastCreateFailure < CREATE_PAUSE_MS) return true;
    this.creating = this.createFromTyping().finally(() => (this.creating = null));
    return true;
  }

  /**
   * Before the window goes: a note still being made gets what was typed, and a name still
   * waiting for its delay is given now, so the flush that follows writes both.
   */
  async settle(): Promise<void> {
    await this.creating;
    const pending = this.renameTimer;
    if (pending !== null) {
      clearTimeout(pending.timer);
      this.renameTimer = null;
      await pending.run();
    }
    await this.renaming;
  }

  private async createFromTyping(): Promise<void> {
    try {
      const path = await native.noteCreate();
      this.ctx.shell.listingChanged?.();
      await this.opening.open(path, undefined, true);
      const doc = this.ctx.open.current;
      if (doc === null || doc.path !== path) throw this.ctx.error ?? 'open failed';
      // The note was created empty, and the page's state with everything typed is now its own.
      const typed = this.ctx.editor.text(doc);
      if (typed !== '') {
        this.save.edited(doc, [{ start: 0, end: 0, insert: typed }]);
        this.autoRename(typed.split('\n', 1)[0]);
      }
    } catch (e) {
      this.ctx.error = errorText(e);
      this.lastCreateFailure = Date.now();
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
    if (this.renameTimer !== null) clearTimeout(this.renameTimer.timer);
    const run = () => this.runAutoRename(path, title);
    const timer = setTimeout(() => {
      this.renameTimer = null;
      void run();
    }, RENAME_DELAY_MS);
    this.renameTimer = { run, timer };
  }

  /** The user renames a note: it keeps that name from then on. */
  async renameNote(path: string, name: string): Promise<void> {
    const trimmed = name.trim();
    if (trimmed === '' || this.ctx.archived || trimmed === stem(path)) return;
    // The native side keeps only the last part of a path: "a/b" would quietly become "b".
    if (trimmed.includes('/')) {
      this.ctx.error = NAME_WITH_SEPARATOR;
      return;
    }
    this.autoNamed = null;
    try {
      await this.workspace.rename(path, trimmed);
    } catch (e) {
      this.ctx.error = errorText(e);
    }
  }

  private async runAutoRename(path: string, title: string): Promise<void> {
    if (this.renaming !== null || title === '') return;
    const s = stem(path);
    const named = this.autoNamed?.path === path && this.autoNamed.name === s;
    if (!s.startsWith('未命名') && !named) return;
    if (s === title) {
      this.autoNamed = { path, name: title };
      return;
    }
    const rename = async () => {
      try {
        const next = await this.workspace.rename(path, title);
        this.autoNamed = { path: next, name: title };
      } catch (e) {
        this.ctx.error = errorText(e);
      }
    };
    this.renaming = rename().finally(() => (this.renaming = null));
    await this.renaming;
  }
}
