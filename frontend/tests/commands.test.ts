import { afterEach, describe, expect, it } from 'vitest';
import menuSource from '../../shell/menu.cpp?raw';
import { setBridge } from '../src/lib/bridge';
import { COMMANDS, bindCommands } from '../src/lib/commands';
import { Documents } from '../src/lib/documents/documents.svelte';
import { Prefs } from '../src/lib/prefs.svelte';
import { UiState } from '../src/lib/ui.svelte';
import { FakeNative } from './fakeNative';

// The native menu's own items as the shell declares them: own("id", label, accelerator).
const menuIds = [...menuSource.matchAll(/\bown\("([^"]+)"/g)].map((m) => m[1]);
// Items the native menu still carries for features the page has not built; the shell's tests
// list them. An id leaves this list when its feature comes, or when the menu drops the item.
const NOT_BUILT = ['export', 'search'];

afterEach(() => {
  setBridge(null);
  localStorage.clear();
});

describe('the command map', () => {
  it('finds the menu items', () => {
    expect(menuIds).toEqual(expect.arrayContaining(['quit', 'new', 'save', 'undo', 'zen']));
  });

  it.each(menuIds.filter((id) => !NOT_BUILT.includes(id)))('menu item "%s" runs a command', (id) => {
    expect(Object.hasOwn(COMMANDS, id)).toBe(true);
  });

  it.each(NOT_BUILT)('"%s" is a menu item still waiting for its command', (id) => {
    expect(menuIds).toContain(id);
    expect(Object.hasOwn(COMMANDS, id)).toBe(false);
  });

  it('menu actions and keys reach the same commands', () => {
    const native = new FakeNative();
    setBridge(native);
    const ui = new UiState(new Prefs());
    const docs = new Documents({ toast: () => {}, typing: () => {}, opened: () => {} });
    const stop = bindCommands({ docs, ui, editor: { undo: () => {}, redo: () => {} } });
    native.emit('scrivlane://menu-action', 'zen');
    expect([ui.zen, ui.viewMode, ui.focusMode]).toEqual([true, 'editor', true]);
    native.emit('scrivlane://menu-action', 'export'); // not built: nothing happens
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect([ui.zen, ui.viewMode, ui.focusMode]).toEqual([false, 'split', false]);
    native.emit('scrivlane://menu-action', 'cycle-view');
    expect(ui.viewMode).toBe('editor');
    stop();
    native.emit('scrivlane://menu-action', 'cycle-view');
    expect(ui.viewMode).toBe('editor');
  });
});
