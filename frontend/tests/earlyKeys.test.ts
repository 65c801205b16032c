import { afterEach, describe, expect, it } from 'vitest';
import { holdEarlyKeys, takeEarlyKeys } from '../src/lib/earlyKeys';

const press = (key: string, init: KeyboardEventInit = {}) => {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  (document.activeElement ?? document.body).dispatchEvent(e);
  return e.defaultPrevented;
};

afterEach(() => {
  takeEarlyKeys();
  document.body.replaceChildren();
});

describe('keys typed while the page starts', () => {
  it('are held in order, with Enter and Backspace as typed, and handed over once', () => {
    holdEarlyKeys();
    for (const key of ['h', 'é', 'x', 'Backspace', '😀', 'Enter', '中']) expect(press(key)).toBe(true);
    expect(takeEarlyKeys()).toBe('hé😀\n中');
    expect(takeEarlyKeys()).toBe('');
    expect(press('a')).toBe(false);
  });

  it('leave shortcuts, keys of no text, composing and a field that takes keys alone', () => {
    holdEarlyKeys();
    expect(press('Backspace')).toBe(false);
    expect(press('n', { ctrlKey: true })).toBe(false);
    expect(press('q', { metaKey: true })).toBe(false);
    expect(press('Escape')).toBe(false);
    expect(press('Dead')).toBe(false);
    expect(press('n', { isComposing: true })).toBe(false);
    const field = document.body.appendChild(document.createElement('input'));
    field.focus();
    expect(press('z')).toBe(false);
    field.blur();
    expect(press('y')).toBe(true);
    // The editor before its document is shown: held, so that they keep their order with those before.
    const editor = document.body.appendChild(document.createElement('div'));
    editor.className = 'cm-editor';
    const content = editor.appendChild(document.createElement('div'));
    content.contentEditable = 'true';
    content.tabIndex = 0;
    content.focus();
    expect(press('w')).toBe(true);
    expect(takeEarlyKeys()).toBe('yw');
  });
});
