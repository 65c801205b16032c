// What the parts of the document controller share; the `Documents` facade holds it.
import type { EditorSlot } from '../editor/slot';
import type { DocSnapshot } from '../types';
import type { OpenDocs } from './openDoc.svelte';

/** What the controller asks of the rest of the page. */
export interface ShellHooks {
  toast(text: string): void;
  typing(): void;
  /** A document opened: the scheme style sheets come with its snapshot. */
  opened(snapshot: DocSnapshot): void;
  /** Notes or folders were made, renamed, moved or deleted: the listing is out of date. */
  listingChanged?(): void;
}

export interface DocsContext {
  readonly open: OpenDocs;
  readonly editor: EditorSlot;
  readonly shell: ShellHooks;
  /** The error line shown above the panes; null when there is none. */
  error: string | null;
  /** The workspace folder; empty until the native side named it. */
  workspace: string;
  /** The current document lies in the workspace's archive: read-only. */
  readonly archived: boolean;
  /** Text was typed while no document was open (the untitled page). */
  untitledTyped: boolean;
}
