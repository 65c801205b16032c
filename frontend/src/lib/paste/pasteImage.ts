// A pasted image: a placeholder at once, the image stored in the workspace, then its link.
import type { EditorView } from '@codemirror/view';

let uploads = 0;

const dataPayload = (file: Blob) =>
  new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      const comma = url.indexOf(',');
      if (comma < 0) reject(new Error('unreadable image'));
      else resolve(url.slice(comma + 1));
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });

/** Replaces the first occurrence of `from` in the current text, as the user's own change. */
function replaceFirst(view: EditorView, from: string, to: string): boolean {
  const at = view.state.doc.toString().indexOf(from);
  if (at < 0) return false;
  view.dispatch({ changes: { from: at, to: at + from.length, insert: to }, userEvent: 'input.paste' });
  return true;
}

/** An image as `image_save` takes it: base64 without the data: prefix. */
export interface EncodedImage {
  data: string;
  mime: string;
}

/** A pasted file is encoded here; an image the shell already sent as base64 goes on as it is. */
export async function pasteImage(
  image: File | EncodedImage,
  view: EditorView,
  save: (data: string, mime: string) => Promise<string>,
  onImagePasted: (path: string) => void,
  onToast: (text: string) => void,
): Promise<void> {
  const placeholder = `![上传中…](uploading-${++uploads})`;
  view.dispatch(view.state.replaceSelection(placeholder), { userEvent: 'input.paste' });
  let path: string;
  try {
    const data = image instanceof File ? await dataPayload(image) : image.data;
    const mime = image instanceof File ? image.type : image.mime;
    path = await save(data, mime || 'image/png');
  } catch {
    replaceFirst(view, placeholder, '![上传失败]()');
    onToast('图片保存失败');
    return;
  }
  // The placeholder may have been deleted, or another note be shown, while the image was stored.
  if (replaceFirst(view, placeholder, `![图片](${path})`)) onImagePasted(path);
  else onToast(`图片已存入 ${path} · 未插入文档`);
}
