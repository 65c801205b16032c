// The user's preferences, kept in local storage under "scrivlane-" and the field's name.
import { loadPref, migrateLegacyKeys, savePref } from './storage';
import type { SchemePref } from './types';
import type { FmtMode } from './settings/fmtModes';

export const EDITOR_FS_MIN = 14;
export const EDITOR_FS_MAX = 20;
const NAMES = [
  'schemePref',
  'lineNums',
  'lineWrap',
  'livePreview',
  'reopenLast',
  'editorFs',
  'exportDir',
  'exportTheme',
  'smartPasteCode',
  'fmtMode',
] as const;

export class Prefs {
  schemePref: SchemePref;
  lineNums: boolean;
  lineWrap: boolean;
  livePreview: boolean;
  reopenLast: boolean;
  editorFs: number;
  /** The export's folder; "" is the workspace's "exports" folder. */
  exportDir: string;
  /** "" exports a web page, "swiss-deck" slides. */
  exportTheme: string;
  smartPasteCode: boolean;
  fmtMode: FmtMode;

  constructor() {
    // Keys of the earlier name move over before anything is read.
    migrateLegacyKeys();
    this.schemePref = $state(loadPref<SchemePref>('schemePref', 'light'));
    this.lineNums = $state(loadPref('lineNums', false));
    this.lineWrap = $state(loadPref('lineWrap', true));
    this.livePreview = $state(loadPref('livePreview', true));
    this.reopenLast = $state(loadPref('reopenLast', true));
    this.editorFs = $state(loadPref('editorFs', 16));
    this.exportDir = $state(loadPref('exportDir', ''));
    this.exportTheme = $state(loadPref('exportTheme', ''));
    this.smartPasteCode = $state(loadPref('smartPasteCode', true));
    this.fmtMode = $state(loadPref<FmtMode>('fmtMode', 'edge'));
  }

  /** Stores every preference now and whenever one changes; returns the function that stops it. */
  persist(): () => void {
    return $effect.root(() => {
      $effect(() => {
        for (const name of NAMES) savePref(name, this[name]);
      });
    });
  }

  stepEditorFs(step: number): void {
    this.editorFs = Math.min(EDITOR_FS_MAX, Math.max(EDITOR_FS_MIN, this.editorFs + step));
  }
}
