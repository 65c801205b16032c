// Menus and dialogs drawn at the page's top level: inside a faded panel (opacity makes its own
// stacking context) they would sink below the editor.

export function portal(node: HTMLElement) {
  document.body.append(node);
  return { destroy: () => node.remove() };
}
