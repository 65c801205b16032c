// What a paste puts in the text: converted HTML, a link made of a pasted address over a
// selection, fenced code, or nothing (the editor then pastes the plain text).
import { looksLikeCode, looksLikeCodeStrict, proseSetIn } from './looksLikeCode';
import { fenceFor } from './fence';

export interface ClipboardFlavours {
  /** The HTML flavour; null when the clipboard has none. */
  html: string | null;
  /** The plain-text flavour; empty when there is none. */
  text: string;
}

/** The flavours of a paste event; null without clipboard data. */
export function clipboardFlavours(data: DataTransfer | null): ClipboardFlavours | null {
  if (!data) return null;
  const types = Array.from(data.types ?? []);
  return { html: types.includes('text/html') ? data.getData('text/html') : null, text: data.getData('text/plain') };
}

export const hasHtml = (clip: ClipboardFlavours | null): boolean => !!clip && clip.html !== null && clip.html.trim() !== '';

const fence = (text: string) => {
  const mark = fenceFor(text);
  return '\n' + mark + '\n' + text + '\n' + mark + '\n';
};

/**
 * The Markdown to insert for `clip`, or null. `toMarkdown` converts the HTML flavour; the paste
 * handler passes the answer of its worker here, the tests the converter itself (the page loads the
 * converter only when a conversion cannot run in the worker).
 */
export function convertPaste(
  clip: ClipboardFlavours | null,
  smartPasteCode: boolean,
  selected: string,
  toMarkdown: (html: string) => string,
): string | null {
  if (!clip) return null;
  if (hasHtml(clip)) {
    const md = toMarkdown(clip.html!).trim();
    if (md !== '') return md;
  }
  const url = clip.text.trim();
  if (selected !== '' && /^https?:\/\/\S+$/.test(url)) return `[${selected}](${url})`;
  if (clip.text === '' || clip.html !== null) return null;
  if ((smartPasteCode ? looksLikeCode : looksLikeCodeStrict)(clip.text)) return fence(clip.text);
  return proseSetIn(clip.text);
}
