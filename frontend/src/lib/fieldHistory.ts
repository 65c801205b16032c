// Undo and redo inside the page's own text fields (note search, renames, settings, the AI prompt).
// The window catches Ctrl+Z and the Edit menu's undo before the web view sees them, so a field's
// edits are kept here, one step per run of typing or of deleting.

type Field = HTMLInputElement | HTMLTextAreaElement;
interface Step {
  value: string;
  caret: number;
}
interface History {
  past: Step[];
  future: Step[];
  /** What the last recorded change did: a run of the same kind is one step. */
  kind: string;
}

const histories = new WeakMap<Field, History>();

const isTextField = (el: unknown): el is Field =>
  el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && /^(text|search|url|email|password|)$/.test(el.type));

/** The text field outside the editor that has the keyboard, if any. */
export function focusedField(): Field | null {
  const el = document.activeElement;
  return isTextField(el) && !el.closest('.cm-editor') ? el : null;
}

const stepOf = (el: Field): Step => ({ value: el.value, caret: el.selectionEnd ?? el.value.length });

/** The field's history, begun afresh when its value was set by the page since the last edit. */
function historyOf(el: Field): History {
  let h = histories.get(el);
  if (!h || h.past.at(-1)?.value !== el.value) {
    h = { past: [stepOf(el)], future: [], kind: '' };
    histories.set(el, h);
  }
  return h;
}

/** Starts recording the edits of every text field; returns the function that stops it. */
export function recordFieldEdits(): () => void {
  // The value before an edit, taken before the field changes.
  const before = (e: Event) => {
    if (isTextField(e.target)) historyOf(e.target);
  };
  const after = (e: Event) => {
    const el = e.target;
    if (!isTextField(el) || !(e instanceof InputEvent)) return;
    const h = histories.get(el);
    if (!h) return;
    const kind = e.inputType.startsWith('delete') ? 'delete' : e.inputType === 'insertText' ? 'type' : e.inputType;
    // A run of typing or deleting is one step; anything else (a paste, a cut) is a step of its own.
    if (kind === h.kind && (kind === 'type' || kind === 'delete') && h.past.length > 1) h.past[h.past.length - 1] = stepOf(el);
    else h.past.push(stepOf(el));
    h.kind = kind;
    h.future = [];
  };
  window.addEventListener('focusin', before, true);
  window.addEventListener('beforeinput', before, true);
  window.addEventListener('input', after, true);
  return () => {
    window.removeEventListener('focusin', before, true);
    window.removeEventListener('beforeinput', before, true);
    window.removeEventListener('input', after, true);
  };
}

/** Puts a step's text in the field as the page's listeners see typing (bound values follow). */
function restore(el: Field, step: Step, h: History): void {
  el.value = step.value;
  el.setSelectionRange(step.caret, step.caret);
  h.kind = '';
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

/** Undoes the field's last step; false when there was none. */
export function undoField(el: Field): boolean {
  const h = historyOf(el);
  if (h.past.length < 2) return false;
  h.future.push(h.past.pop()!);
  restore(el, h.past.at(-1)!, h);
  return true;
}

/** Redoes the step last undone in the field; false when there was none. */
export function redoField(el: Field): boolean {
  const h = historyOf(el);
  const step = h.future.pop();
  if (!step) return false;
  h.past.push(step);
  restore(el, step, h);
  return true;
}
