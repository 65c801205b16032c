// Menus and popups that close when the mouse is pressed anywhere else.

/**
 * Calls `close` when the mouse is pressed outside every element matching `inside`; returns the
 * function that stops listening. A press, not a click: the click that opened the popup is still
 * on its way up when the listener is added and must not close it again, and a click stopped
 * on its way (a button that keeps its click to itself) still closes it.
 */
export function onPressOutside(inside: string, close: () => void): () => void {
  const away = (e: MouseEvent) => {
    if (!(e.target instanceof Element && e.target.closest(inside))) close();
  };
  window.addEventListener('mousedown', away, true);
  return () => window.removeEventListener('mousedown', away, true);
}
