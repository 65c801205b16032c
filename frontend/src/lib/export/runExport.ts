// The export action: draw every preview block, gather them with their style, and write the file.
import * as native from '../bridge';
import { errorText } from '../bridge';
import { codeThemeCss } from '../scheme';
import { STYLES } from '../styles';
import { collectExport, formatExportSize } from './collect';

export const DECK_THEME = 'swiss-deck';

export interface ExportContext {
  currentPath: string | null;
  currentStyle: string;
  exportDir: string;
  exportTheme: string;
  /** Resolves once every block of the preview is in the page, with what lets the preview park them again. */
  drawAll(): Promise<() => void>;
  toast(text: string): void;
  error(text: string): void;
}

export async function runExport(c: ExportContext): Promise<void> {
  if (c.currentPath === null) return;
  const path = c.currentPath;
  const styleId = c.exportTheme === DECK_THEME ? '' : c.currentStyle;
  const styleName = STYLES.find((s) => s.id === styleId)?.name ?? '';
  try {
    const release = await c.drawAll();
    let collected;
    try {
      collected = await collectExport(styleId, codeThemeCss);
    } finally {
      release();
    }
    const { pageCss, blocks } = collected;
    const r = await native.docExport({
      path,
      styleId,
      pageCss,
      styleName,
      blocks,
      dir: c.exportDir === '' ? null : c.exportDir,
      theme: c.exportTheme === '' ? null : c.exportTheme,
    });
    let text = `已导出：${r.path} · ${formatExportSize(r.bytes)}`;
    if (r.warnings.length > 0) text += ` · ${r.warnings.length} 条警告`;
    c.toast(text);
  } catch (e) {
    c.error(e instanceof Error ? String(e) : errorText(e));
  }
}
