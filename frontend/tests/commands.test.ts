import { afterEach, describe, expect, it } from 'vitest';
import menuSource from '../../shell/menu.cpp?raw';
import { setBridge } from '../src/lib/bridge';
import { COMMANDS, bindCommands } from '../src/lib/commands';
import { recordFieldEdits } from '../src/lib/fieldHistory';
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

  it('a click that opens a popup leaves it open on its way up to the page', async () => {
    const ui = new UiState(new Prefs());
    ui.openExportPopover(true); // a button's click: the page's click handler runs after it
    ui.closePopoversOnClick();
    expect(ui.exportOpen).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    ui.closePopoversOnClick(); // a later click elsewhere
    expect(ui.exportOpen).toBe(false);
  });

  it('undo and redo act on the focused field, on the document only while the editor has the keyboard', () => {
    const native = new FakeNative();
    setBridge(native);
    const ui = new UiState(new Prefs());
    const docs = new Documents({ toast: () => {}, typing: () => {}, opened: () => {} });
    const steps: string[] = [];
    const stop = bindCommands({ docs, ui, editor: { undo: () => void steps.push('undo'), redo: () => void steps.push('redo') } });
    const stopRecording = recordFieldEdits();
    const field = document.body.appendChild(document.createElement('input'));
    const editor = document.body.appendChild(document.createElement('div'));
    editor.className = 'cm-editor';
    const content = editor.appendChild(document.createElement('div'));
    content.tabIndex = 0;
    const type = (text: string, inputType = 'insertText') => {
      field.dispatchEvent(new InputEvent('beforeinput', { inputType, bubbles: true }));
      field.value = text;
      field.dispatchEvent(new InputEvent('input', { inputType, bubbles: true }));
    };
    const seen: string[] = [];
    field.addEventListener('input', () => seen.push(field.value));

    field.focus();
    type('x');
    type('xy');
    type('x', 'deleteContentBackward');
    native.emit('scrivlane://menu-action', 'undo');
    expect(field.value).toBe('xy');
    native.emit('scrivlane://menu-action', 'undo'); // the run of typing is one step
    expect(field.value).toBe('');
    native.emit('scrivlane://menu-action', 'undo');
    native.emit('scrivlane://menu-action', 'redo');
    expect(field.value).toBe('xy');
    expect(seen.at(-1)).toBe('xy'); // bound values follow
    expect(steps).toEqual([]);

    content.focus();
    native.emit('scrivlane://menu-action', 'undo');
    native.emit('scrivlane://menu-action', 'redo');
    content.blur(); // the keyboard nowhere: nothing is undone
    native.emit('scrivlane://menu-action', 'undo');
    expect(steps).toEqual(['undo', 'redo']);
    expect(field.value).toBe('xy');
    stopRecording();
    stop();
    field.remove();
    editor.remove();
  });
});
