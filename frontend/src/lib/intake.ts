// What the page says about dropped files that the native side could not take in.

/** The toast for images that could not be stored; each entry reads "「{name}」：{reason}". */
export function imagesFailedToast(failed: string[]): string {
  return failed.length > 1 ? `${failed.length} 张图片未能保存` : `无法保存图片${failed[0] ?? ''}`;
}
