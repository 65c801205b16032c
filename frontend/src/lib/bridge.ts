// The only way to the native side: one function per command and per event.
import type {
  AgentCaptured,
  AgentStatus,
  BlocksUpdated,
  ByokConfig,
  CaretBlink,
  DocSnapshot,
  Edit,
  EditResult,
  ExportArgs,
  ExportResult,
  ImportDone,
  UpdateInfo,
  VaultNote,
} from './types';

export interface Bridge {
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): () => void;
  ready(): void;
}

declare global {
  interface Window {
    __scrivlane?: Bridge;
  }
}

let override: Bridge | null = null;

/** Tests put a fake in place of the shell's injected bridge. */
export function setBridge(bridge: Bridge | null): void {
  override = bridge;
}

function bridge(): Bridge {
  const b = override ?? window.__scrivlane;
  if (!b) throw new Error('native bridge missing');
  return b;
}

/** Rejections carry the command's error text; anything else becomes its string form. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

async function call<T>(cmd: string, args: object = {}): Promise<T> {
  try {
    return (await bridge().invoke(cmd, args)) as T;
  } catch (e) {
    throw errorText(e);
  }
}

/** With `first`, a large document comes with only that many of its blocks (`more`); `docBlocks` brings them all. */
export const docOpen = (path: string, first?: number) => call<DocSnapshot>('doc_open', { path, first });
export const docBlocks = (path: string) => call<BlocksUpdated>('doc_blocks', { path });
export const docEdit = (path: string, edits: Edit[]) => call<EditResult>('doc_edit', { path, edits });
/** With `overwrite`, the file is replaced even when another program changed it since it was read. */
export const docSave = (path: string, overwrite = false) => call<null>('doc_save', overwrite ? { path, overwrite } : { path });
/** Whether another program changed the file since the document was read or saved. */
/** true: other bytes; 'gone': no longer where it was. */
export const docCheck = (path: string) => call<boolean | 'gone'>('doc_check', { path });
/** Writes the document's text to a new note beside its file; resolves with the note's path. */
export const docSaveCopy = (path: string) => call<string>('doc_save_copy', { path });
export const docClose = (path: string) => call<null>('doc_close', { path });
export const welcomeSeed = () => call<string | null>('welcome_seed');
export const workspaceGet = () => call<string>('workspace_get');
export const noteCreate = () => call<string>('note_create', { name: null });
export const folderCreate = () => call<string>('folder_create', { name: null });
export const noteDelete = (path: string) => call<null>('note_delete', { path });
export const folderDelete = (path: string) => call<null>('folder_delete', { path });
export const noteAdopt = (path: string) => call<string>('note_adopt', { path });
export const noteRename = (path: string, name: string) => call<string>('note_rename', { path, name });
export const noteMove = (path: string, dest: string) => call<string>('note_move', { path, dest });
export const folderMove = (path: string, dest: string) => call<string>('folder_move', { path, dest });
export const openExternal = (raw: string) => call<null>('open_external', { raw });
export const reportEvent = (event: string, version: string) => call<null>('report_event', { event, version });
/** The statistics switch: while off, the native side sends nothing, its own closing report included. */
export const reportConsent = (on: boolean) => call<null>('report_consent', { on });
export const checkUpdate = () => call<UpdateInfo | null>('check_update');
export const docExport = (args: ExportArgs) => call<ExportResult>('doc_export', args);
export const byokConfigLoad = () => call<ByokConfig | null>('byok_config_load');
/** The custom endpoint travels along; the native side keeps only the six keys it knows. */
export const byokConfigSave = (cfg: ByokConfig & { customEndpoint?: string }) => call<null>('byok_config_save', { cfg });
export const aiCapabilities = () => call<boolean>('ai_capabilities');
export const imageSave = (data: string, mime: string) => call<string>('image_save', { data, mime });
export const agentStatus = () => call<AgentStatus>('agent_status');
export const agentSetEnabled = (enabled: boolean) => call<AgentStatus>('agent_set_enabled', { enabled });
export const agentImportHistory = () => call<AgentCaptured>('agent_import_history');
export const vaultList = () => call<VaultNote[]>('vault_list');
export const workspaceSet = (path: string) => call<string>('workspace_set', { path });
export const workspaceReveal = (path: string) => call<null>('workspace_reveal', { path });
export const attachmentOpen = (path: string) => call<null>('attachment_open', { path });

const imageCache = new Map<string, string>();

/** Each image is read once per page; failures are not remembered. */
export async function imageRead(rel: string): Promise<string> {
  const hit = imageCache.get(rel);
  if (hit !== undefined) return hit;
  const uri = await call<string>('image_read', { rel });
  imageCache.set(rel, uri);
  return uri;
}

// The shell's own window facilities travel over the same channel.
export const windowClose = () => call<null>('window_close');
export const windowDestroy = () => call<null>('window_destroy');
export const appVersion = () => call<string>('app_version');
/** The window's light or dark; null follows the desktop's, and the page's prefers-color-scheme with it. */
export const windowSetAppearance = (scheme: 'light' | 'dark' | null) => call<null>('window_set_appearance', { scheme });
export const clipboardReadHtml = () => call<string | null>('clipboard_read_html');
/** The clipboard's image (a copied picture, or a copied image file) as base64; null when it holds none. */
export const clipboardReadImage = () => call<{ data: string; mime: string } | null>('clipboard_read_image');
export const windowCaretBlink = () => call<CaretBlink>('window_caret_blink');
export const windowSetCaretBlink = (blink: boolean) => call<null>('window_set_caret_blink', { blink });
export const dialogOpenFile = (filters: { name: string; extensions: string[] }[]) =>
  call<string | null>('dialog_open', { directory: false, multiple: false, filters });
export const dialogOpenFolder = () => call<string | null>('dialog_open', { directory: true, multiple: false });

function on<T>(event: string) {
  return (cb: (payload: T) => void): (() => void) => bridge().listen(event, (p) => cb(p as T));
}

export const onBlocksUpdated = on<BlocksUpdated>('scrivlane://blocks-updated');
export const onDocChanged = on<{ path: string; gone?: boolean }>('scrivlane://doc-changed');
export const onMenuAction = on<string>('scrivlane://menu-action');
export const onCloseRequested = on<null>('scrivlane://close-requested');
export const onAgentCaptured = on<AgentCaptured>('scrivlane://agent-captured');
export const onDropOpen = on<string[]>('scrivlane://drop-open');
export const onDropImage = on<string[]>('scrivlane://drop-image');
export const onDropImageFailed = on<string[]>('scrivlane://drop-image-failed');
export const onImportBegin = on<string[]>('scrivlane://import-begin');
export const onImportDone = on<ImportDone>('scrivlane://import-done');

export function bridgeReady(): void {
  bridge().ready();
}

