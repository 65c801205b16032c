// The one editor view and the document it shows. Each open document keeps its own editor
// state (text, selection, undo history), and that state is the one owner of its text: the
// view holds it while the document is shown, the document holds it otherwise. Everything
// else reads the text from there when it needs it, never on every keystroke.
import type { EditorState, Text, TransactionSpec } from '@codemirror/state';
import { replacementOf } from './replacement';

/** What the slot needs of the view; the editor pane provides it once the view exists. */
export interface EditorIo {
  /** The state the view holds now. */
  state(): EditorState;
  /** Puts a state into the view, with the pane's current settings; the first one makes the view. */
  setState(state: EditorState): void;
  /** A new state holding `text`, with the editor's extensions and an empty undo history. */
  fresh(text: string): EditorState;
  /** Applies a change to the view's state, as the view's own update (scroll and focus kept). */
  dispatch(spec: TransactionSpec): void;
  /** Gives the view the keyboard. */
  focus?(): void;
  /** An input method is composing in the view. */
  composing?(): boolean;
  /** Takes in what the view shows typed but has not read yet, as the user's change. */
  takePendingInput?(): void;
  /** Ends the composition in the document shown, committed or cancelled as the input method leaves it. */
  endComposition?(): Promise<void>;
}

/** A document as the slot sees it. */
export interface EditorHolder {
  /** Its editor state while it is not shown; null until the editor first shows it. */
  editor: EditorState | null;
  /** The text it was opened with, until its editor state takes it over. */
  seed: string;
}

export class EditorSlot {
  private io: EditorIo | null = null;
  /** The document in the view; null for the untitled page shown while none is open. */
  private shown: EditorHolder | null = null;
  /**
   * Something was shown: until then the view is not made, so the first document it shows is its
   * first state (an empty page made first would be set up, then replaced).
   */
  private begun = false;

  attach(io: EditorIo): void {
    this.io = io;
    if (this.begun) this.put();
  }

  detach(): void {
    this.park();
    this.io = null;
  }

  /**
   * Shows `doc`, parking the state of the document shown before on it. A document seen the
   * first time starts its own history, so undo never reaches into another document; null
   * shows an empty untitled page.
   */
  show(doc: EditorHolder | null): void {
    if (this.begun && doc === this.shown) return;
    this.park();
    this.shown = doc;
    this.begun = true;
    this.put();
  }

  /** Shows the empty untitled page when nothing was shown yet (no document could be opened). */
  showSomething(): void {
    if (!this.begun) this.show(null);
  }

  /**
   * Shows `doc` by giving it the untitled page: what was typed there, the caret and the undo
   * history become the document's own. Shows it as usual when no untitled page is in the view.
   */
  claim(doc: EditorHolder): void {
    if (!this.io || !this.begun || this.shown !== null || doc.editor !== null) return this.show(doc);
    this.shown = doc;
    doc.seed = '';
  }

  /** The document is gone: nothing is parked on it, and the view keeps its text until the next show. */
  forget(doc: EditorHolder): void {
    if (this.shown === doc) this.shown = null;
  }

  /**
   * Puts `text` in place of the document's text as one change around what differs, so the caret
   * stays as near as the text allows. The change is the interface's own: it is not sent or undone.
   */
  replace(doc: EditorHolder, text: string): void {
    if (this.io && doc === this.shown) this.io.dispatch(replacementOf(this.io.state(), text));
    else if (doc.editor !== null) doc.editor = doc.editor.update(replacementOf(doc.editor, text)).state;
    else doc.seed = text;
  }

  /** The whole text of `doc`, from its live state. */
  text(doc: EditorHolder): string {
    const state = this.io && doc === this.shown ? this.io.state() : doc.editor;
    return state ? stateText(state) : doc.seed;
  }

  /** Where the caret of `doc` is; null before its editor state exists. */
  caret(doc: EditorHolder): number | null {
    const state = this.io && doc === this.shown ? this.io.state() : doc.editor;
    return state ? state.selection.main.head : null;
  }

  /** Puts the caret of the document in the view at `offset`, as near as its text allows. */
  placeCaret(doc: EditorHolder, offset: number): void {
    if (!this.io || doc !== this.shown) return;
    const anchor = Math.min(offset, this.io.state().doc.length);
    this.io.dispatch({ selection: { anchor }, scrollIntoView: true });
  }

  /** Keys typed but not yet read become a batch of the document shown, before another is shown. */
  takePendingInput(): void {
    this.io?.takePendingInput?.();
  }

  /** An input method is composing in the view. */
  composing(): boolean {
    return this.io?.composing?.() ?? false;
  }

  /** Ends a composition under way in the document shown, before another is shown. */
  endComposition(): Promise<void> {
    return this.io?.endComposition?.() ?? Promise.resolve();
  }

  /** The keys go to the view. */
  focus(): void {
    this.io?.focus?.();
  }

  /** The state in the view now; null before the view exists. */
  live(): EditorState | null {
    return this.begun ? (this.io?.state() ?? null) : null;
  }

  private park(): void {
    if (this.io && this.begun && this.shown) this.shown.editor = this.io.state();
  }

  private put(): void {
    if (!this.io || !this.begun) return;
    const doc = this.shown;
    if (doc === null) {
      this.io.setState(this.io.fresh(''));
      return;
    }
    if (doc.editor === null) {
      doc.editor = this.io.fresh(doc.seed);
      doc.seed = '';
    }
    this.io.setState(doc.editor);
  }
}

// A document is made into a string at most once: saving and typesetting may both ask.
let lastText: { doc: Text | null; text: string } = { doc: null, text: '' };

/** The whole text of an editor state. */
export function stateText(state: EditorState): string {
  if (lastText.doc !== state.doc) lastText = { doc: state.doc, text: state.doc.toString() };
  return lastText.text;
}
