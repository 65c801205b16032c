/** How the pane reaches its editor; `S` is a whole editor state (text, selection, history). */
export interface EditorIo<S> {
  save(): S;
  restore(state: S): void;
  /** Whether the editor holds exactly this text. */
  holds(text: string): boolean;
  replaceAll(text: string): void;
  /** A new state holding `text`, with an empty undo history. */
  fresh(text: string): S;
}

/**
 * One editor state per document path, so switching documents brings back each one's text,
 * selection and undo history. States of closed or deleted documents are forgotten, so a
 * later note of the same name starts from its own text.
 */
export class PathStates<S> {
  private states = new Map<string, S>();
  private last: string | null = null;

  constructor(private readonly io: EditorIo<S>) {}

  /** The pane shows `path`; `text` is what to show when no state is kept for it. */
  show(path: string | null, text: string): void {
    if (path !== this.last) {
      if (this.last !== null) this.states.set(this.last, this.io.save());
      this.last = path;
      const kept = path === null ? undefined : this.states.get(path);
      if (kept !== undefined) {
        this.io.restore(kept);
        return;
      }
      // A document seen the first time starts its own history, so undo never reaches
      // into the document shown before it.
      const state = this.io.fresh(text);
      this.io.restore(state);
      if (path !== null) this.states.set(path, state);
      return;
    }
    if (!this.io.holds(text)) {
      this.io.replaceAll(text);
      if (path !== null) this.states.set(path, this.io.save());
    }
  }

  forget(path: string): void {
    this.states.delete(path);
    if (this.last === path) this.last = null;
  }

  move(from: string, to: string): void {
    const s = this.states.get(from);
    this.states.delete(from);
    if (s !== undefined) this.states.set(to, s);
    if (this.last === from) this.last = to;
  }

  has(path: string): boolean {
    return this.states.has(path);
  }
}
