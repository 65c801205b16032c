// Converts pasted HTML away from the page's thread: a large paste never holds up typing or drawing.
import { pasteHtmlToMarkdown } from './htmlToMarkdown';

self.onmessage = (e: MessageEvent<{ id: number; html: string }>) => {
  const { id, html } = e.data;
  try {
    self.postMessage({ id, markdown: pasteHtmlToMarkdown(html) });
  } catch (error) {
    self.postMessage({ id, error: String(error) });
  }
};
