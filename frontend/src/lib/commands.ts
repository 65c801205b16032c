// One map of the page's commands. The native menu sends an item's id as a menu action, and
// its accelerators are caught natively, so they arrive the same way; the few keys the page
// handles itself name a command of the same map.
import * as native from './bridge';
import { errorText } from './bridge';
import type { Documents } from './documents/documents.svelte';
import { focusedField, redoField, undoField } from './fieldHistory';
import type { UiState } from './ui.svelte';
import { composingKey } from './keys';

export interface CommandContext {
  docs: Documents;
  ui: UiState;
  /** The editor pane's history. */
  editor: { undo(): void; redo(): void };
}

export type Command = (c: CommandContext) => void;

export const COMMANDS = {
  new: (c) => void c.docs.newNote(),
  open: (c) => void openWithDialog(c.docs),
  save: (c) => void c.docs.flushSave(),
  'close-tab': (c) => {
    const path = c.docs.currentPath;
    if (path !== null && c.docs.tabs.length > 1) void c.docs.closeTab(path);
  },
  quit: (c) => void quit(c.docs),
  undo: (c) => historyStep(c, 'undo'),
  redo: (c) => historyStep(c, 'redo'),
  'cycle-view': (c) => c.ui.cycleView(),
  zen: (c) => c.ui.toggleZen(),
  theme: (c) => c.ui.toggleScheme(),
  focus: (c) => c.ui.toggleFocus(),
  escape: (c) => c.ui.escape(),
  export: (c) => c.ui.openExportPopover(c.docs.currentPath !== null),
  search: (c) => c.ui.searchSignal++,
} satisfies Record<string, Command>;

export type CommandName = keyof typeof COMMANDS;

/** Keys the page handles itself, by `KeyboardEvent.key`. */
export const KEYS = new Map<string, CommandName>([['Escape', 'escape']]);

/** Runs the command of that name; false when there is none. */
export function runCommand(name: string, c: CommandContext): boolean {
  if (!Object.hasOwn(COMMANDS, name)) return false;
  COMMANDS[name as CommandName](c);
  return true;
}

/** Menu actions and keys run their commands from now on; returns the function that stops it. */
export function bindCommands(c: CommandContext): () => void {
  const offMenu = native.onMenuAction((id) => runCommand(id, c));
  const onKey = (e: KeyboardEvent) => {
    const name = composingKey(e) ? undefined : KEYS.get(e.key);
    if (name) runCommand(name, c);
  };
  window.addEventListener('keydown', onKey);
  return () => {
    offMenu();
    window.removeEventListener('keydown', onKey);
  };
}

/**
 * Undo and redo act where the user types: the text field that has the keyboard, the document only
 * while the editor has it (never a document the user is not looking at, or from a field).
 */
function historyStep(c: CommandContext, step: 'undo' | 'redo'): void {
  const field = focusedField();
  if (field) void (step === 'undo' ? undoField(field) : redoField(field));
  else if (document.activeElement?.closest('.cm-editor')) c.editor[step]();
}

async function openWithDialog(docs: Documents): Promise<void> {
  try {
    const path = await native.dialogOpenFile([{ name: 'Markdown', extensions: ['md', 'markdown', 'txt'] }]);
    if (typeof path === 'string') await docs.openDocument(path);
  } catch (e) {
    docs.error = errorText(e);
  }
}

/** Quitting is closing the window: the page saves first, as for the close button. */
async function quit(docs: Documents): Promise<void> {
  if (await docs.readyToClose()) await native.windowClose().catch(() => undefined);
}
