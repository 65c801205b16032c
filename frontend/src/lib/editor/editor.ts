// The Markdown source editor and the functions other parts of the page call on it.
import { Annotation, ChangeSet, Compartment, EditorState, Transaction, type Extension, type StateEffect } from '@codemirror/state';
import {
  EditorView,
  crosshairCursor,
  dropCursor,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab, redo, undo } from '@codemirror/commands';
import { bracketMatching, indentOnInput, syntaxHighlighting } from '@codemirror/language';
import { editsFromChanges } from '../edits';
import type { Edit } from '../types';
import { caretBlink, DEFAULT_CARET_BLINK } from './caretBlink';
import type { CaretBlink } from '../types';
import { dragMovesText } from './dragMove';
import { editorHighlight } from './highlight';
import { markdownSupport } from './markdownSupport';
import { focusDim, syntaxDim } from './dimming';
import { closingFenceIndent } from './closingFence';
import { formatKeymap } from '../format/tools';
import { pasteChain, type PasteOptions } from '../paste/pasteChain';

/** Marks a change the interface makes itself: it is never sent as an edit batch. */
export const programmaticChange = Annotation.define<boolean>();

export interface EditorCallbacks {
  /** A batch the user made, with the length of the text it leaves; called before the view shows it. */
  onEdits(edits: Edit[], lengthAfter: number): void;
  onCursor(line: number, col: number): void;
  onTitle(line1: string): void;
  /** A selection change that leaves text selected: the text and its offsets. */
  onSelection?(text: string, from: number, to: number): void;
  /** Pastes go through conversion when given; without, the editor pastes plain text. */
  paste?: PasteOptions;
}

/** The pane's switches, each in a compartment of its own: what it holds when on, nothing when off. */
const switches = {
  readOnly: { slot: new Compartment(), on: [EditorState.readOnly.of(true), EditorView.editable.of(false)] as Extension },
  // A hidden editor takes no keys (the user could not see what they change); commands still reach its text.
  hidden: { slot: new Compartment(), on: EditorView.editable.of(false) },
  focusDim: { slot: new Compartment(), on: focusDim },
  lineWrap: { slot: new Compartment(), on: EditorView.lineWrapping },
  syntaxDim: { slot: new Compartment(), on: syntaxDim },
};
export type EditorSwitches = Record<keyof typeof switches, boolean>;

/** While read-only, no change gets in, whichever way it comes (keys, paste, drop, commands). */
const refuseWhileReadOnly = EditorState.transactionFilter.of((tr) =>
  tr.docChanged && tr.startState.readOnly && !tr.annotation(programmaticChange) ? [] : tr,
);

/** The main cursor's line and column, both from 1. */
export function cursorOf(state: EditorState): { line: number; col: number } {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  return { line: line.number, col: head - line.from + 1 };
}

const utf8 = new TextEncoder();

/**
 * How far the main cursor is past the start of `line`, in UTF-8 bytes (the measure of the preview's
 * block offsets); null when the cursor is before that line or there is no such line.
 */
export function caretBytesFrom(state: EditorState, line: number): number | null {
  const head = state.selection.main.head;
  if (line < 1 || line > state.doc.lines) return null;
  const from = state.doc.line(line).from;
  if (head < from) return null;
  return utf8.encode(state.doc.sliceString(from, head)).length;
}

const byUser = (trs: readonly Transaction[]) => !trs.some((t) => t.annotation(programmaticChange));

/**
 * What an input method shows while it composes (pinyin before a character is picked) is not the
 * user's text yet: its changes are held here, per view, and sent as one batch once the composition
 * is committed or cancelled, so neither the file nor the preview ever holds it.
 */
const heldWhileComposing = new WeakMap<EditorView, ChangeSet>();

function send(cb: EditorCallbacks, changes: ChangeSet): void {
  // From the changes alone: a transaction's new state (the syntax tree among it) is made when first read.
  if (!changes.empty) cb.onEdits(editsFromChanges(changes), changes.newLength);
}

/** Sends what a finished composition left; the title may have changed with it. */
function sendHeld(view: EditorView, cb: EditorCallbacks): void {
  const held = heldWhileComposing.get(view);
  if (!held || view.compositionStarted) return;
  heldWhileComposing.delete(view);
  send(cb, held);
  const line1 = view.state.doc.line(1);
  let touched = false;
  held.iterChangedRanges((_fromA, _toA, fromB) => (touched ||= fromB <= line1.to));
  if (touched) cb.onTitle(line1.text);
}

/**
 * Hands the user's batch over before the view updates its DOM: the native answer (the preview
 * block) then comes back sooner, often in time for the frame that draws the keystroke itself.
 */
function sendThenUpdate(cb: EditorCallbacks) {
  return (trs: readonly Transaction[], view: EditorView) => {
    if (trs.some((t) => t.docChanged)) {
      const held = heldWhileComposing.get(view);
      const start = held ?? ChangeSet.empty(trs[0].startState.doc.length);
      const changes = trs.reduce((all, t) => all.compose(t.changes), start);
      heldWhileComposing.delete(view);
      if (byUser(trs) && view.compositionStarted) heldWhileComposing.set(view, changes);
      else if (byUser(trs)) send(cb, changes);
      // The interface's own change keeps the native text one with the editor's before it.
      else if (held) send(cb, held);
    }
    view.update(trs);
  };
}

/**
 * Ends a composition in the document where it began, before another is shown: the web view
 * finishes it as the input method leaves it when the editor loses the keys, and what it left is sent.
 */
export async function endComposition(view: EditorView, cb: EditorCallbacks): Promise<void> {
  if (!view.compositionStarted && !heldWhileComposing.has(view)) return;
  const ended = new Promise<void>((resolve) => {
    view.contentDOM.addEventListener('compositionend', () => setTimeout(resolve), { once: true });
    setTimeout(resolve, COMPOSITION_END_MS);
  });
  view.contentDOM.blur();
  await ended;
  sendHeld(view, cb);
}
const COMPOSITION_END_MS = 300;

/**
 * Takes in keys the view has put into its text but not read yet: a state put in place drops them, so
 * keys typed while another document was being opened were in neither document.
 */
export function takePendingInput(view: EditorView): void {
  (view as unknown as { observer: { flush(): boolean } }).observer.flush();
}

function batchListener(cb: EditorCallbacks): Extension {
  return EditorView.updateListener.of((u) => {
    if (u.selectionSet) {
      const sel = u.state.selection.main;
      const { line, col } = cursorOf(u.state);
      cb.onCursor(line, col);
      if (!sel.empty) cb.onSelection?.(u.state.sliceDoc(sel.from, sel.to), sel.from, sel.to);
    }
    if (!u.docChanged || !byUser(u.transactions)) return;
    if (!u.view.compositionStarted && u.changes.touchesRange(0, u.startState.doc.line(1).to)) cb.onTitle(u.state.doc.line(1).text);
    autoScroll(u.view);
  });
}

const reducedMotion = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

/** Keeps the line being typed on out of the bottom 28 % of the pane. */
function autoScroll(view: EditorView): void {
  view.requestMeasure({
    read: (v) => {
      // The cursor as it is now: the text may have changed since the keystroke.
      const block = v.lineBlockAt(v.state.selection.main.head);
      const visible = v.scrollDOM.clientHeight;
      return { bottom: block.bottom, top: block.top, visible, scroll: v.scrollDOM.scrollTop };
    },
    write: ({ bottom, top, visible, scroll }, v) => {
      if (bottom - scroll > visible * 0.72) {
        v.scrollDOM.scrollTo({ top: Math.max(0, top - visible / 3), behavior: reducedMotion() ? 'auto' : 'smooth' });
      }
    },
  });
}

/** What every state of the one editor is made with: its callbacks and what a caller adds. */
export interface EditorSetup {
  cb: EditorCallbacks;
  extra: Extension[];
}

function editorExtensions({ cb, extra }: EditorSetup, wanted: Partial<EditorSwitches>, blink: CaretBlink): Extension[] {
  const slotOf = (name: keyof EditorSwitches) => switches[name].slot.of(wanted[name] ? switches[name].on : []);
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    EditorView.contentAttributes.of({ spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off' }),
    slotOf('readOnly'),
    slotOf('hidden'),
    slotOf('focusDim'),
    slotOf('lineWrap'),
    slotOf('syntaxDim'),
    refuseWhileReadOnly,
    highlightSpecialChars(),
    history(),
    caretBlink(blink),
    dropCursor(),
    dragMovesText,
    EditorState.allowMultipleSelections.of(true),
    rectangularSelection(),
    crosshairCursor(),
    indentOnInput(),
    closingFenceIndent,
    bracketMatching(),
    syntaxHighlighting(editorHighlight),
    markdownSupport,
    cb.paste ? pasteChain(cb.paste) : [],
    ...extra,
    batchListener(cb),
    // Sent once the web view's events of the commit are all in.
    EditorView.domEventHandlers({ compositionend: (_event, view) => void setTimeout(() => sendHeld(view, cb)) }),
    keymap.of([...formatKeymap, ...defaultKeymap, ...historyKeymap, indentWithTab]),
  ];
}

const DEFAULT_SWITCHES: EditorSwitches = { readOnly: false, hidden: false, focusDim: false, lineWrap: true, syntaxDim: false };

/**
 * A state holding `doc`, its undo history empty, with the switches and the caret blink given already in
 * place: a state or view that had to be reconfigured for them would make its set-up over again.
 */
export function editorState(setup: EditorSetup, doc: string, wanted: Partial<EditorSwitches> = {}, blink = DEFAULT_CARET_BLINK): EditorState {
  return EditorState.create({ doc, extensions: editorExtensions(setup, { ...DEFAULT_SWITCHES, ...wanted }, blink) });
}

/** The view, made with the first state it shows, scrolled so that its caret is in view. */
export function editorView(parent: HTMLElement, setup: EditorSetup, state: EditorState): EditorView {
  const view = new EditorView({
    parent,
    state,
    dispatchTransactions: sendThenUpdate(setup.cb),
    scrollTo: EditorView.scrollIntoView(state.selection.main.head, { y: 'center' }),
  });
  return view;
}

export function replaceAllText(view: EditorView, text: string): void {
  view.dispatch({
    changes: { from: 0, to: view.state.doc.length, insert: text },
    annotations: [programmaticChange.of(true), Transaction.addToHistory.of(false)],
  });
}

const clampLine = (view: EditorView, line: number) => Math.min(Math.max(1, Math.floor(line) || 1), view.state.doc.lines);

export function jumpToLine(view: EditorView, line: number): void {
  const pos = view.state.doc.line(clampLine(view, line)).from;
  view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: 'center' }) });
  view.focus();
}

/** Brings the caret to the middle of the pane when it is out of view; leaves the scroll alone otherwise. */
export function keepCaretInView(view: EditorView): void {
  const head = view.state.selection.main.head;
  view.requestMeasure({
    read: (v) => {
      const caret = v.coordsAtPos(head);
      const pane = v.scrollDOM.getBoundingClientRect();
      return caret !== null && caret.top >= pane.top && caret.bottom <= pane.bottom;
    },
    // Not from within the measuring, which is part of an update.
    write: (inView, v) => {
      if (!inView) queueMicrotask(() => v.dispatch({ effects: EditorView.scrollIntoView(head, { y: 'center' }) }));
    },
  });
}

// The editor measures lines as they come into view and moves its scroll position to make up for the
// heights it had guessed; that stops the web view's own smooth scroll a few screens into a long note.
// The glide is made here instead, a frame at a time, each aimed at where the line is now.
const GLIDE_MS = 300;
const glides = new WeakMap<EditorView, object>();

/** Puts the line one third down the pane, gliding there (the preview asked for it while scrolling). */
export function scrollEditorToLine(view: EditorView, line: number): void {
  const pos = view.state.doc.line(clampLine(view, line)).from;
  const glide = {};
  glides.set(view, glide);
  const started = performance.now();
  const step = () =>
    view.requestMeasure({
      read: (v) => ({ top: v.lineBlockAt(Math.min(pos, v.state.doc.length)).top, visible: v.scrollDOM.clientHeight, at: v.scrollDOM.scrollTop }),
      write: ({ top, visible, at }, v) => {
        // A later call took over.
        if (glides.get(v) !== glide) return;
        const target = Math.max(0, top - visible / 3);
        const last = reducedMotion() || performance.now() - started >= GLIDE_MS || Math.abs(target - at) < 2;
        v.scrollDOM.scrollTop = last ? target : at + (target - at) / 3;
        if (!last) requestAnimationFrame(step);
      },
    });
  step();
}

/** The reconfigurations that put the given switches as asked; a switch already as asked needs none. */
function switchEffects(state: EditorState, wanted: Partial<EditorSwitches>): StateEffect<unknown>[] {
  return (Object.keys(wanted) as (keyof EditorSwitches)[]).flatMap((name) => {
    const { slot, on } = switches[name];
    const held = slot.get(state);
    const isOn = held === on;
    const isOff = Array.isArray(held) && held.length === 0;
    if (wanted[name] ? isOn : isOff) return [];
    return [slot.reconfigure(wanted[name] ? on : [])];
  });
}

/** Puts the given switches as asked, in one update: each reconfiguration makes the state anew. */
export function setSwitches(view: EditorView, wanted: Partial<EditorSwitches>): void {
  // Let go of the keyboard first: losing it while the view updates would update it again.
  if (wanted.hidden) view.contentDOM.blur();
  const effects = switchEffects(view.state, wanted);
  if (effects.length > 0) view.dispatch({ effects });
}

/** A state with the given switches, for a view to take: set before, they cost the view no update of its own. */
export function withSwitches(state: EditorState, wanted: Partial<EditorSwitches>): EditorState {
  const effects = switchEffects(state, wanted);
  return effects.length > 0 ? state.update({ effects }).state : state;
}
export const setReadOnly = (view: EditorView, on: boolean) => setSwitches(view, { readOnly: on });
export const setHidden = (view: EditorView, on: boolean) => setSwitches(view, { hidden: on });
export const setFocusDim = (view: EditorView, on: boolean) => setSwitches(view, { focusDim: on });
export const setLineWrap = (view: EditorView, on: boolean) => setSwitches(view, { lineWrap: on });
export const setSyntaxDim = (view: EditorView, on: boolean) => setSwitches(view, { syntaxDim: on });

export const undoEdit = (view: EditorView) => undo(view);
export const redoEdit = (view: EditorView) => redo(view);
