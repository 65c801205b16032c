// Records exchanged with the native side and shared between the components.

export interface Edit {
  start: number;
  end: number;
  insert: string;
}

/** A block as the native side sends it; `html` is null when it did not change. */
export interface BlockView {
  id: number;
  start: number;
  end: number;
  line: number;
  html: string | null;
}

/** The preview's block record: a missing html becomes the empty string. */
export interface BlockItem {
  id: number;
  start: number;
  end: number;
  line: number;
  html: string;
  /** Markdown source of the block when known; lets math be typeset from what was typed. */
  src?: string;
}

export interface DocSnapshot {
  path: string;
  text: string;
  blocks: BlockView[];
  cssDark: string;
  cssLight: string;
  /** `blocks` are only the first of the document's: `doc_blocks` brings them all. */
  more?: boolean;
}

/**
 * How the list changed when only a window was re-parsed: `blocks` replace `removed` blocks from
 * position `at`, and every other block starting at or after byte `from` (of the text before the
 * edit) moves by `bytes` and `lines`.
 */
export interface BlockSplice {
  at: number;
  removed: number;
  from: number;
  bytes: number;
  lines: number;
}

/** Without `splice`, `blocks` is the whole list. */
export interface BlocksUpdated {
  path: string;
  full: boolean;
  blocks: BlockView[];
  splice?: BlockSplice;
}

export interface EditResult {
  full: boolean;
  dirty: number[];
}

export type SaveState = 'saved' | 'typing' | 'saving';
export type ViewMode = 'split' | 'editor' | 'preview';
export type SchemePref = 'light' | 'dark' | 'system';
export type Scheme = 'light' | 'dark';

/** The newest release as the native update check reads it from the maker's manifest. */
/** The payload of scrivlane://import-done. */
export interface ImportDone {
  /** Absolute paths of the notes made by conversion. */
  opened: string[];
  /** PDFs kept as attachments, relative to the workspace. */
  archived: string[];
  /** "「{name}」：{reason}" per file not taken in. */
  failed: string[];
}

export interface UpdateInfo {
  version: string;
  url: string | null;
  notes: string | null;
  pubDate: string | null;
}

/** What `doc_export` takes: the preview's blocks as drawn and the style sheet they need. */
export interface ExportArgs {
  path: string;
  styleId: string;
  pageCss: string;
  styleName: string;
  blocks: { html: string }[];
  dir: string | null;
  theme: string | null;
}

export interface ExportResult {
  path: string;
  bytes: number;
  warnings: string[];
}

/** The AI assistant's provider settings as the native side stores them. */
export interface ByokConfig {
  provider: string;
  apiKey: string;
  model: string;
  localBaseUrl: string;
  enabled: boolean;
  sendPreview: boolean;
}

/** One coding agent whose transcripts capture reads. */
export interface AgentSource {
  key: string;
  name: string;
  ready: boolean;
  files: number;
}

/** Conversation capture as the native side reports it. */
export interface AgentStatus {
  enabled: boolean;
  ready: boolean;
  pending: number;
  sources: AgentSource[];
}

/** What a capture pass or the history import did: the notes made, and how many transcripts could
 * not be archived for now (the native side tries them again). */
export interface AgentCaptured {
  notes: string[];
  failed: number;
}

/** One entry of the workspace listing. */
export interface VaultNote {
  path: string;
  /** Relative to the workspace, "/" between names. */
  rel: string;
  kind: 'note' | 'attachment' | 'dir';
}

/** How the desktop wants the caret to blink (`window_caret_blink`). */
export interface CaretBlink {
  blink: boolean;
  periodMs: number;
  timeoutMs: number;
}
