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

afterEach(() => {
  setBridge(null);
  localStorage.clear();
});

describe('the command map', () => {
  it('finds the menu items', () => {
    expect(menuIds).toEqual(expect.arrayContaining(['quit', 'new', 'save', 'undo', 'zen']));
  });

  it.each(menuIds)('menu item "%s" runs a command', (id) => {
    expect(Object.hasOwn(COMMANDS, id)).toBe(true);
  });

  it('menu actions and keys reach the same commands', () => {
    const native = new FakeNative();
    setBridge(native);
    const ui = new UiState(new Prefs());
    const docs = new Documents({ toast: () => {}, typing: () => {}, opened: () => {} });
    const stop = bindCommands({ docs, ui, editor: { undo: () => {}, redo: () => {} } });
    native.emit('scrivlane://menu-action', 'zen');
    expect([ui.zen, ui.viewMode, ui.focusMode]).toEqual([true, 'editor', true]);
    native.emit('scrivlane://menu-action', 'export'); // no document: only a toast says so
    expect(ui.toast).toBe('没有可导出的文档');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect([ui.zen, ui.viewMode, ui.focusMode]).toEqual([false, 'split', false]);
    native.emit('scrivlane://menu-action', 'cycle-view');
    expect(ui.viewMode).toBe('editor');
    stop();
    native.emit('scrivlane://menu-action', 'cycle-view');
    expect(ui.viewMode).toBe('editor');
  });

  it('the menu\'s search item opens the note search', () => {
    const native = new FakeNative();
    setBridge(native);
    const ui = new UiState(new Prefs());
    const docs = new Documents({ toast: () => {}, typing: () => {}, opened: () => {} });
    const stop = bindCommands({ docs, ui, editor: { undo: () => {}, redo: () => {} } });
    const before = ui.searchSignal;
    native.emit('scrivlane://menu-action', 'search');
    expect(ui.searchSignal).toBe(before + 1);
    stop();
  });

  it('one popup shows at a time, however each was opened', () => {
    const ui = new UiState(new Prefs());
    const showing = () => (['settingsOpen', 'aboutOpen', 'exportOpen', 'sizeOpen', 'outsideOpen', 'syntaxOpen'] as const).filter((k) => ui[k]);
    ui.toggleSettings();
    ui.openExportPopover(true);
    expect(showing()).toEqual(['exportOpen']);
    ui.aboutOpen = true;
    expect(showing()).toEqual(['aboutOpen']);
    ui.exportOpen = false; // closing another leaves the one showing
    expect(showing()).toEqual(['aboutOpen']);
    ui.toggleSettings();
    ui.openFromSettings('syntaxOpen');
    expect(showing()).toEqual(['syntaxOpen']);
    ui.closePopovers(); // the guide closes by its own button, backdrop and Escape
    expect(showing()).toEqual(['syntaxOpen']);
    ui.sizeOpen = true;
    ui.closePopovers();
    expect(showing()).toEqual([]);
  });
});
