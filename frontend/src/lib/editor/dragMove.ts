// WebKitGTK sends the page a mouse move with no button down just after a drag begins. The editor takes
// it for the end of the press and forgets what is being dragged, so a selection dropped elsewhere in
// the editor is copied there and the original stays behind. While a drag that began in the editor is
// under way, such a move is the engine's and never reaches the editor.
import { ViewPlugin } from '@codemirror/view';

export const dragMovesText = ViewPlugin.define((view) => {
  const win = view.dom.ownerDocument.defaultView ?? window;
  let dragging = false;
  const start = (e: Event) => {
    dragging = e.target instanceof Node && view.contentDOM.contains(e.target);
  };
  const end = () => {
    dragging = false;
  };
  const move = (e: MouseEvent) => {
    if (dragging && e.buttons === 0) e.stopPropagation();
  };
  // A drop in the editor replaces the dragged lines, so the end of the drag may never reach the page:
  // any drop, press or release ends it too.
  const enders = ['drop', 'dragend', 'mousedown', 'mouseup'] as const;
  win.addEventListener('dragstart', start, true);
  win.addEventListener('mousemove', move, true);
  for (const type of enders) win.addEventListener(type, end, true);
  return {
    destroy() {
      win.removeEventListener('dragstart', start, true);
      win.removeEventListener('mousemove', move, true);
      for (const type of enders) win.removeEventListener(type, end, true);
    },
  };
});
