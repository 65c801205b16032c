import { afterEach, describe, expect, it, vi } from 'vitest';
import { createEditor } from './editorFixture';
import { DEFAULT_CARET_BLINK, setCaretBlink } from '../src/lib/editor/caretBlink';

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('the caret blink', () => {
  it('blinks each half period, then stands shown with nothing scheduled until the next input', () => {
    vi.useFakeTimers();
    const parent = document.createElement('div');
    document.body.append(parent);
    const { view } = createEditor(parent, { onEdits: () => {}, onCursor: () => {}, onTitle: () => {} }, 'text');
    vi.spyOn(view, 'hasFocus', 'get').mockReturnValue(true);
    setCaretBlink(view, { blink: true, periodMs: 1000, timeoutMs: 4000 });
    const hidden = () => view.scrollDOM.querySelector('.cm-cursorLayer')!.classList.contains('cm-caret-off');
    const seen: boolean[] = [];
    for (let t = 0; t < 6; t++) {
      vi.advanceTimersByTime(500);
      seen.push(hidden());
    }
    expect(seen).toEqual([true, false, true, false, true, false]);
    vi.advanceTimersByTime(2000);
    expect(hidden()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    // Input brings the blink back, starting shown.
    view.dispatch({ selection: { anchor: 2 } });
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(500);
    expect(hidden()).toBe(true);
    view.destroy();
  });

  it("takes the desktop's answer without a reconfiguration when it says what the editor already does", () => {
    const { view } = createEditor(document.body.appendChild(document.createElement('div')), { onEdits: () => {}, onCursor: () => {}, onTitle: () => {} }, 'text');
    const updated = vi.spyOn(view, 'update');
    setCaretBlink(view, { ...DEFAULT_CARET_BLINK });
    expect(updated).not.toHaveBeenCalled();
    setCaretBlink(view, { ...DEFAULT_CARET_BLINK, periodMs: 800 });
    expect(updated).toHaveBeenCalledTimes(1);
    view.destroy();
  });
});
