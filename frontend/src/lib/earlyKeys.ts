// Keys typed while the page starts, before the editor is there to take them: the web view hands them
// to a page with nothing focused, which drops them. They are held here and typed into the editor
// once it shows the first document, in the order typed.

let held: string[] | null = null;

/** A field of the page's own has the keys; the editor's are held too, until it shows the document. */
function fieldHasKeys(element: Element | null): boolean {
  if (!(element instanceof HTMLElement) || element.closest('.cm-editor')) return false;
  return element.isContentEditable || element.matches('input, textarea, select');
}

function hold(e: KeyboardEvent): void {
  if (held === null || fieldHasKeys(document.activeElement)) return;
  // Shortcuts are the window's, and an input method's keys are its own.
  if (e.ctrlKey || e.altKey || e.metaKey || e.isComposing || e.keyCode === 229) return;
  if (e.key === 'Enter') held.push('\n');
  else if (e.key === 'Backspace' && held.length > 0) held.pop();
  else if ([...e.key].length === 1) held.push(e.key);
  else return;
  e.preventDefault();
}

/** Holds the keys typed from now on while nothing in the page takes them. */
export function holdEarlyKeys(): void {
  held = [];
  window.addEventListener('keydown', hold, true);
}

/** The text typed meanwhile, once; from then on keys go their usual way. */
export function takeEarlyKeys(): string {
  window.removeEventListener('keydown', hold, true);
  const text = held?.join('') ?? '';
  held = null;
  return text;
}
