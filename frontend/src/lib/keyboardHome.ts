// Where the keyboard goes when what held it closes: back to the editor. A popup, a dialog or a
// field that goes away leaves the focus on the page's body, where keys reach nothing.

/** Open popups and dialogs keep the keys they were given; the editor waits until they close. */
const POPUPS = '[role=dialog], [role=menu], [role=search]';

/** On screen: laid out, not hidden, not slid out of the window (the AI drawer when closed). */
const shown = (el: Element) => {
  if (el.closest('[aria-hidden=true]') || getComputedStyle(el).visibility === 'hidden') return false;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && r.left < innerWidth && r.right > 0 && r.top < innerHeight && r.bottom > 0;
};

/** Nothing has the keyboard: the body, or no element at all. */
const keysGoNowhere = () => {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
};

/** Text the user selected outside the editor (in the preview, to copy) keeps its selection. */
const selectionOutsideEditor = () => {
  const sel = document.getSelection();
  const node = sel?.anchorNode;
  const el = node instanceof Element ? node : node?.parentElement;
  return sel !== null && !sel.isCollapsed && !el?.closest('.cm-editor');
};

/**
 * Gives `focusEditor` the keyboard whenever a key, or the closing of the element that held it,
 * leaves it nowhere and no popup is open; `check` does the same at once (a popup closed by a
 * click or a command). A click that merely lands outside a field is the user's choice and is left
 * alone. Returns `check` and the function that stops listening.
 */
export function keepKeyboardHome(focusEditor: () => void): { check: () => void; stop: () => void } {
  const check = () => {
    if (!keysGoNowhere() || !document.hasFocus() || selectionOutsideEditor()) return;
    if ([...document.querySelectorAll(POPUPS)].some(shown)) return;
    focusEditor();
  };
  // After the page's own handlers have run and drawn what they changed.
  let stopped = false;
  const later = (when: () => boolean = () => true) => {
    setTimeout(() => !stopped && when() && check(), 0);
  };
  // At once as well: the key that finds the keyboard nowhere (after a drag in the tree) lands in
  // the editor instead of being spent on moving the focus there.
  const onKey = () => {
    check();
    later();
  };
  const onFocusLost = (e: FocusEvent) => {
    const holder = e.target;
    later(() => !(holder instanceof Element) || !holder.isConnected || !shown(holder));
  };
  window.addEventListener('keydown', onKey, true);
  document.addEventListener('focusout', onFocusLost, true);
  return {
    check: () => later(),
    stop: () => {
      stopped = true;
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusout', onFocusLost, true);
    },
  };
}
