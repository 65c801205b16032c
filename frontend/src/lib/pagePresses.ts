// What a press does to the page as a whole, before any control sees it.

/**
 * A pressed button does its work without taking the keyboard: the web view would focus it, and
 * the next Enter or Space would press it again instead of reaching the editor. The engine's own
 * menu (Back, Reload…) shows nowhere but in the editor, whose menu has the editing commands.
 * Returns the function that stops both.
 */
export function guardPresses(): () => void {
  const press = (e: MouseEvent) => {
    if (e.target instanceof Element && e.target.closest('button')) e.preventDefault();
  };
  const menu = (e: MouseEvent) => {
    if (!(e.target instanceof Element && e.target.closest('.cm-editor, input, textarea'))) e.preventDefault();
  };
  window.addEventListener('mousedown', press, true);
  window.addEventListener('contextmenu', menu, true);
  return () => {
    window.removeEventListener('mousedown', press, true);
    window.removeEventListener('contextmenu', menu, true);
  };
}
