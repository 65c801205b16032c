// Key chords in the editor's notation ("Mod-Shift-k") as the user reads them: Ctrl+Shift+K here,
// ⌘⇧K on a Mac. The one mapping for every hint, title and table of keys in the page.

const ON_MAC = typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);

const MAC_MODIFIERS: Record<string, string> = { Mod: '⌘', Shift: '⇧', Alt: '⌥', Ctrl: '⌃' };
const MODIFIERS: Record<string, string> = { Mod: 'Ctrl', Shift: 'Shift', Alt: 'Alt', Ctrl: 'Ctrl' };

/** "Mod-Shift-k" → "Ctrl+Shift+K" (or "⌘⇧K" on a Mac); a chord without modifiers stays as written. */
export function keyLabel(chord: string, mac = ON_MAC): string {
  const parts = chord.split('-');
  const key = parts.pop() ?? '';
  const name = key.length === 1 ? key.toUpperCase() : key;
  if (mac) return parts.map((m) => MAC_MODIFIERS[m] ?? m).join('') + name;
  return [...parts.map((m) => MODIFIERS[m] ?? m), name].join('+');
}

/** A key an input method takes while it composes: Enter picks, Escape cancels, neither is the page's. */
export const composingKey = (e: KeyboardEvent) => e.isComposing || e.keyCode === 229;

/**
 * Keys pressed in a popover stay in it, except Escape, which goes on to the page's own Escape
 * command: it closes the popover, and the keyboard goes back to the note.
 */
export const keepKeysInside = (e: KeyboardEvent) => {
  if (e.key !== 'Escape') e.stopPropagation();
};
