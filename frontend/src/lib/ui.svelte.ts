// The interface's own state, not stored: view mode, the writing area (zen), focus, popovers,
// the toast, the typing dim and the cursor position the status bar shows.
import { READING_FONTS } from './fonts';
import { schemeFor } from './startScheme';
import type { Prefs } from './prefs.svelte';
import type { Scheme, ViewMode } from './types';

const TOAST_MS = 1200;
const TYPING_MS = 1200;

/** The popups of the window; one shows at a time. */
type Popover = 'size' | 'outside' | 'about' | 'export' | 'settings' | 'syntax';

export class UiState {
  viewMode = $state<ViewMode>('split');
  zen = $state(false);
  /** The status bar shows over the writing area while the pointer is at the bottom edge. */
  peek = $state(false);
  focusMode = $state(false);
  tabsCollapsed = $state(false);
  readingFont = $state(0);
  /** Just typed: the chrome dims until the pointer moves or a moment passes. */
  typing = $state(false);
  pointerInMain = $state(false);
  /** The popup showing: opening one closes the one before, whichever way either was opened. */
  private popover = $state<Popover | null>(null);
  get sizeOpen() { return this.popover === 'size'; }
  set sizeOpen(open: boolean) { this.setPopover('size', open); }
  get outsideOpen() { return this.popover === 'outside'; }
  set outsideOpen(open: boolean) { this.setPopover('outside', open); }
  get aboutOpen() { return this.popover === 'about'; }
  set aboutOpen(open: boolean) { this.setPopover('about', open); }
  get exportOpen() { return this.popover === 'export'; }
  set exportOpen(open: boolean) { this.setPopover('export', open); }
  get settingsOpen() { return this.popover === 'settings'; }
  set settingsOpen(open: boolean) { this.setPopover('settings', open); }
  get syntaxOpen() { return this.popover === 'syntax'; }
  set syntaxOpen(open: boolean) { this.setPopover('syntax', open); }
  toast = $state('');
  cursorLine = $state(1);
  cursorCol = $state(1);
  /** Bumped to open the note search (menu "search", its key). */
  searchSignal = $state(0);
  /** Bumped when the system's light or dark changes, for `scheme` to follow. */
  systemSchemeTick = $state(0);

  readonly scheme = $derived.by((): Scheme => {
    void this.systemSchemeTick;
    return schemeFor(this.prefs.schemePref);
  });
  readonly readingFontStack = $derived(READING_FONTS[this.readingFont].stack);

  private archived = false;
  /** A popup opened in the event being handled. */
  private openedNow = false;
  private viewBeforeArchive: ViewMode | null = null;
  private zenSnapshot: { viewMode: ViewMode; tabsCollapsed: boolean; focusMode: boolean; livePreview: boolean } | null = null;
  private toastTimer: ReturnType<typeof setTimeout> | undefined;
  private typingTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly prefs: Prefs) {}

  cycleView(): void {
    if (this.archived) return;
    this.viewMode = this.viewMode === 'split' ? 'editor' : this.viewMode === 'editor' ? 'preview' : 'split';
  }

  toggleDivider(): void {
    if (this.archived) return;
    this.viewMode = this.viewMode === 'editor' ? 'split' : 'editor';
  }

  /** The preview comes back when it was folded away, for a line to be shown in both panes. */
  showPreview(): void {
    if (this.viewMode === 'editor') this.viewMode = 'split';
  }

  /** An archived document is read-only and shown as preview only, until it is left or released. */
  followArchive(archived: boolean): void {
    this.archived = archived;
    if (archived) {
      if (this.viewMode !== 'preview') this.viewBeforeArchive = this.viewMode;
      this.viewMode = 'preview';
    } else if (this.viewBeforeArchive !== null) {
      this.viewMode = this.viewBeforeArchive;
      this.viewBeforeArchive = null;
    }
  }

  toggleZen(): void {
    if (!this.zen) {
      this.zenSnapshot = { viewMode: this.viewMode, tabsCollapsed: this.tabsCollapsed, focusMode: this.focusMode, livePreview: this.prefs.livePreview };
      this.viewMode = this.viewMode === 'preview' ? 'preview' : 'editor';
      this.tabsCollapsed = true;
      this.focusMode = true;
      this.prefs.livePreview = true;
      this.zen = true;
    } else {
      this.zen = false;
      this.peek = false;
      if (this.zenSnapshot) {
        ({ viewMode: this.viewMode, tabsCollapsed: this.tabsCollapsed, focusMode: this.focusMode } = this.zenSnapshot);
        this.prefs.livePreview = this.zenSnapshot.livePreview;
      }
      this.zenSnapshot = null;
    }
  }

  toggleScheme(): void {
    this.prefs.schemePref = this.scheme === 'dark' ? 'light' : 'dark';
  }

  toggleFocus(): void {
    this.focusMode = !this.focusMode;
  }

  cycleReadingFont(): void {
    this.readingFont = (this.readingFont + 1) % READING_FONTS.length;
    this.showToast(READING_FONTS[this.readingFont].name);
  }

  /** Escape leaves the writing area, else closes the popovers. */
  escape(): void {
    if (this.zen) this.toggleZen();
    else this.closePopovers();
  }

  private setPopover(p: Popover, open: boolean): void {
    if (open) {
      this.popover = p;
      this.openedNow = true;
      setTimeout(() => (this.openedNow = false), 0);
    } else if (this.popover === p) this.popover = null;
  }

  /** A click anywhere closes the popups, but not the one it has just opened on its way up. */
  closePopoversOnClick(): void {
    if (!this.openedNow) this.closePopovers();
  }

  /** Every popup but the syntax guide, which has its own close button and backdrop. */
  closePopovers(): void {
    if (this.popover !== 'syntax') this.popover = null;
  }

  /** The export popover needs a document; opening it closes any other popup. */
  openExportPopover(hasDocument: boolean): void {
    if (!hasDocument) {
      this.showToast('没有可导出的文档');
      return;
    }
    this.exportOpen = !this.exportOpen;
  }

  /** Opens the settings in place of any other popup; a second click closes them. */
  toggleSettings(): void {
    this.settingsOpen = !this.settingsOpen;
  }

  /** Leaves the settings for a page they lead to (the about page, the syntax guide). */
  openFromSettings(page: 'aboutOpen' | 'syntaxOpen'): void {
    this[page] = true;
  }

  showToast(text: string): void {
    this.toast = text;
    clearTimeout(this.toastTimer);
    this.toastTimer = setTimeout(() => (this.toast = ''), TOAST_MS);
  }

  markTyping(): void {
    this.typing = true;
    clearTimeout(this.typingTimer);
    this.typingTimer = setTimeout(() => (this.typing = false), TYPING_MS);
  }

  endTyping(): void {
    this.typing = false;
  }

  setCursor(line: number, col: number): void {
    this.cursorLine = line;
    this.cursorCol = col;
  }

  dispose(): void {
    clearTimeout(this.toastTimer);
    clearTimeout(this.typingTimer);
  }
}
