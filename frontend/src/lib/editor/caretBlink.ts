// The editor's caret blinks as the desktop says: one timer hides and shows it each half period, and
// stops after the desktop's time-out without input, leaving the caret shown. The editor's own blink
// is a CSS animation, which the web view redraws frame after frame for as long as it runs, idle or not.
// Under the drawn caret the web view blinks its own, invisible one, a second redraw per blink: while
// the editor has the focus the shell holds that one still.
import { Compartment, type EditorState, type Extension } from '@codemirror/state';
import { drawSelection, EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { windowSetCaretBlink } from '../bridge';
import type { CaretBlink } from '../types';

/** The desktop's defaults, until the shell answers. */
export const DEFAULT_CARET_BLINK: CaretBlink = { blink: true, periodMs: 1200, timeoutMs: 10000 };

const blinkSlot = new Compartment();

const noAnimation = EditorView.theme({
  '&.cm-focused > .cm-scroller > .cm-cursorLayer': { animation: 'none !important' },
  '.cm-cursorLayer.cm-caret-off': { visibility: 'hidden' },
});

function blinker(b: CaretBlink): Extension {
  const half = Math.max(b.periodMs / 2, 50);
  return ViewPlugin.define((view) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let since = performance.now();
    let off = false;
    let still = false;
    // The web view reads the setting when its caret is placed again, so the caret is put back in place.
    const nativeBlink = (blink: boolean) => {
      if (still === !blink) return;
      still = !blink;
      windowSetCaretBlink(blink)
        .then(() => {
          const sel = view.dom.ownerDocument.getSelection();
          if (view.hasFocus && sel?.focusNode && sel.isCollapsed) sel.collapse(sel.focusNode, sel.focusOffset);
        })
        .catch(() => undefined);
    };
    const layer = () => view.scrollDOM.querySelector<HTMLElement>('.cm-cursorLayer');
    const show = (hidden: boolean) => {
      off = hidden;
      layer()?.classList.toggle('cm-caret-off', hidden);
    };
    const stop = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    const tick = () => {
      timer = null;
      // Past the time-out the caret stays shown and nothing runs until the next input.
      if (!view.hasFocus || performance.now() - since >= b.timeoutMs) {
        if (off) show(false);
        return;
      }
      show(!off);
      timer = setTimeout(tick, half);
    };
    // Input shows the caret for half a period before it blinks again, as a native caret does.
    const restart = () => {
      since = performance.now();
      if (off) show(false);
      nativeBlink(!view.hasFocus);
      stop();
      if (b.blink) timer = setTimeout(tick, half);
    };
    restart();
    return {
      update(u: ViewUpdate) {
        if (u.docChanged || u.selectionSet || u.focusChanged) restart();
      },
      destroy() {
        stop();
        show(false);
        nativeBlink(true);
      },
    };
  });
}

// The extension of the blink last asked for, so a state can tell whether it already blinks that way:
// the desktop's answer, most often its defaults, then costs the editor no reconfiguration.
let made: { b: CaretBlink; extension: Extension } | null = null;
const sameBlink = (a: CaretBlink, b: CaretBlink) => a.blink === b.blink && a.periodMs === b.periodMs && a.timeoutMs === b.timeoutMs;

function blinkExtension(b: CaretBlink): Extension {
  if (!made || !sameBlink(made.b, b)) made = { b, extension: [drawSelection({ cursorBlinkRate: b.periodMs }), noAnimation, blinker(b)] };
  return made.extension;
}

/** The caret's drawing, blinking as `b` says (the desktop's defaults until the shell answers). */
export const caretBlink = (b = DEFAULT_CARET_BLINK): Extension => blinkSlot.of(blinkExtension(b));

/** The state with the caret blinking as `b` says; one that already does is returned as it is. */
export function withCaretBlink(state: EditorState, b: CaretBlink): EditorState {
  const extension = blinkExtension(b);
  return blinkSlot.get(state) === extension ? state : state.update({ effects: blinkSlot.reconfigure(extension) }).state;
}

export function setCaretBlink(view: EditorView, b: CaretBlink): void {
  const extension = blinkExtension(b);
  if (blinkSlot.get(view.state) !== extension) view.dispatch({ effects: blinkSlot.reconfigure(extension) });
}
