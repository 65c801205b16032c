// The document controller as the page sees it: the open documents and what can be done with
// them. The work is done by its parts, each in its own file:
//   openDoc      the records and their map, the tabs, the current document
//   opening      opening, start-up, closing tabs, block updates
//   saveCycle    edit batches in order and the debounced save
//   untitled     notes made by typing with none open, and their names
//   workspace    renames, moves, archiving, adopting, deleting
//   diskChanges  files another program changed: reloaded in place, or a conflict the user settles
import { EditorSlot } from '../editor/slot';
import { isInside } from '../paths';
import type { BlockItem, BlocksUpdated, Edit, SaveState } from '../types';
import type { DocsContext, ShellHooks } from './context';
import { DiskChanges } from './diskChanges.svelte';
import { OpenDocs, type OpenDoc } from './openDoc.svelte';
import { Opening } from './opening.svelte';
import { SaveCycle } from './saveCycle.svelte';
import { Untitled } from './untitled.svelte';
import { Workspace } from './workspace.svelte';

const NO_BLOCKS: BlockItem[] = [];

export class Documents implements DocsContext {
  readonly open = new OpenDocs();
  readonly editor = new EditorSlot();
  error = $state<string | null>(null);
  workspace = $state('');
  untitledTyped = $state(false);
  /** Counts the batches typed, for views that follow the text at their own pace. */
  editCount = $state(0);

  readonly save: SaveCycle;
  readonly opening: Opening;
  readonly ops: Workspace;
  readonly untitled: Untitled;
  readonly disk: DiskChanges;

  readonly currentPath = $derived(this.open.current?.path ?? null);
  readonly archived = $derived(
    this.currentPath !== null && this.workspace !== '' && this.currentPath.startsWith(this.workspace + '/Archive/'),
  );
  readonly outside = $derived(this.currentPath !== null && this.workspace !== '' && !isInside(this.currentPath, this.workspace));

  constructor(readonly shell: ShellHooks) {
    this.save = new SaveCycle(this);
    this.opening = new Opening(this, this.save);
    this.ops = new Workspace(this, this.save, this.opening);
    this.untitled = new Untitled(this, this.save, this.opening, this.ops);
    this.disk = new DiskChanges(this, this.save, this.opening);
  }

  get current(): OpenDoc | null {
    return this.open.current;
  }
  get tabs(): OpenDoc[] {
    return this.open.tabs;
  }
  get blocks(): BlockItem[] {
    return this.open.current?.blocks ?? NO_BLOCKS;
  }
  get currentStyle(): string {
    return this.open.current?.style ?? 'classic';
  }
  get saveState(): SaveState {
    return this.save.state;
  }
  get savedAt(): string {
    return this.save.savedAt;
  }
  get charCount(): string {
    return this.save.charCount;
  }
  get openingCount(): number {
    return this.opening.count;
  }
  /** The status bar's dot: text typed with no document open counts as unsaved. */
  get saveDot(): SaveState {
    return this.open.current === null && this.untitledTyped ? 'typing' : this.save.state;
  }

  setStyle(id: string): void {
    if (this.open.current) this.open.current.style = id;
  }

  /** A batch the user typed into the editor; `lengthAfter`, the text's length with it, when the editor has not taken it yet. */
  handleEdits(edits: Edit[], lengthAfter?: number): void {
    if (this.untitled.took(lengthAfter)) return;
    const doc = this.open.current;
    if (doc === null || this.archived) return;
    this.editCount++;
    this.shell.typing();
    this.save.edited(doc, edits);
  }

  /** Shows a document; one opened before has its file looked at again, which may have changed meanwhile.
   * A document opened or made from a control takes the keys: the control, a row or a button, keeps none. */
  openDocument = (path: string) => {
    const known = this.open.find(path);
    const opened = this.opening.open(path).finally(() => this.editor.focus());
    return known ? opened.then(() => this.disk.check([known])) : opened;
  };
  openFirst = (last: string | null) => this.opening.openFirst(last);
  onBlocksUpdated = (payload: BlocksUpdated) => this.opening.onBlocksUpdated(payload);
  /** A note picked in the tree or the tabs: opened, or, when it is the open one, its editor takes the keys back. */
  select = (path: string) => {
    if (path === this.currentPath) this.editor.focus();
    else void this.openDocument(path);
  };
  newNote = () => this.opening.newNote().finally(() => this.editor.focus());
  /** Closes a tab; one whose document is in conflict first asks the user what to keep. */
  closeTab = async (path: string) => {
    const doc = this.open.find(path);
    if (doc && !this.disk.mayCloseTab(doc)) return;
    await this.opening.closeTab(path);
  };
  flushSave = () => this.save.flush();
  /** Before the window goes: a note being made or named is finished first, then all is written. */
  readyToClose = async () => {
    await this.untitled.settle();
    const ready = await this.save.readyToClose();
    // A document in conflict keeps the window open until the user chose what to keep.
    return this.disk.mayCloseWindow() && ready;
  };
  onDocChanged = (path: string, gone = false) => this.disk.changed(path, gone);
  /** The window came back: files and folders may have changed while it was away. */
  checkFiles = () => {
    this.shell.listingChanged?.();
    return this.disk.check([...this.open.tabs]);
  };
  autoRename = (firstLine: string) => this.untitled.autoRename(firstLine);
  renameNote = (path: string, name: string) => this.untitled.renameNote(path, name);
  moveEntry = (path: string, dest: string, isDir: boolean) => this.ops.moveEntry(path, dest, isDir);
  releaseArchived = () => this.ops.releaseArchived();
  adoptCurrent = () => this.ops.adoptCurrent();
  deleteNotePath = (path: string) => this.ops.deleteNote(path);
  deleteFolderPath = (path: string) => this.ops.deleteFolder(path);
  archivePath = (path: string, isDir: boolean) => this.ops.archivePath(path, isDir);
  newFolder = () => this.ops.newFolder();
}
