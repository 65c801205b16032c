// Files dropped on the window, as the page sees them: Markdown and text files to open, image
// links to insert, and the import chip with its toasts while documents are converted.
import * as native from './bridge';
import type { Documents } from './documents/documents.svelte';
import { fileName } from './paths';
import type { ImportDone } from './types';
import type { UiState } from './ui.svelte';

/** What the chip names: "{n} 个文档" for several, "「{name}」" for one. */
export function importLabel(names: string[]): string {
  return names.length > 1 ? `${names.length} 个文档` : names.length === 1 ? `「${names[0]}」` : '';
}

/** The toasts an import's end shows, in order; a later one replaces an earlier one. */
export function importDoneToasts(done: ImportDone): string[] {
  const toasts: string[] = [];
  if (done.archived.length > 0) {
    const first = fileName(done.archived[0]);
    toasts.push(done.archived.length > 1 || first === '' ? `已存入工作空间 · ${done.archived.length} 个附件` : `已存入工作空间 · ${first}`);
  }
  if (done.failed.length > 0) {
    toasts.push(done.failed.length > 1 ? `${done.failed.length} 个文档导入失败` : `无法导入${done.failed[0]}`);
  }
  return toasts;
}

/** The toast for images that could not be stored; each entry reads "「{name}」：{reason}". */
export function imagesFailedToast(failed: string[]): string {
  return failed.length > 1 ? `${failed.length} 张图片未能保存` : `无法保存图片${failed[0] ?? ''}`;
}

export class Intake {
  /** Imports begun and not yet done: the chip shows while there are any. */
  count = $state(0);
  label = $state('');

  constructor(
    private readonly docs: Documents,
    private readonly ui: UiState,
    /** Replaces the editor's selection as the user would, so the change is sent and saved. */
    private readonly insert: (text: string) => void,
  ) {}

  /** Listens to the drop events from now on; returns the function that stops it. */
  listen(): () => void {
    const off = [
      native.onDropOpen((paths) => void this.openAll(paths)),
      native.onDropImage((paths) => this.insertImages(paths)),
      native.onDropImageFailed((failed) => this.ui.showToast(imagesFailedToast(failed))),
      native.onImportBegin((names) => {
        this.count += 1;
        this.label = importLabel(names);
      }),
      native.onImportDone((done) => this.importDone(done)),
    ];
    return () => off.forEach((stop) => stop());
  }

  private async openAll(paths: string[]): Promise<void> {
    for (const path of paths) await this.docs.openDocument(path);
  }

  private insertImages(paths: string[]): void {
    if (this.docs.editor.live() === null) return;
    // With nothing open the drop starts an untitled note, as typing does; the images wait for none.
    if (this.docs.current === null) {
      this.docs.untitled.took();
      return;
    }
    for (const path of paths) this.insert(`![图片](${path})`);
  }

  private importDone(done: ImportDone): void {
    this.count = Math.max(0, this.count - 1);
    if (done.opened.length > 0) void this.openAll(done.opened);
    for (const toast of importDoneToasts(done)) this.ui.showToast(toast);
  }
}
