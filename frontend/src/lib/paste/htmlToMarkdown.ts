// Pasted HTML to Markdown: turndown with the GFM tables and strikethrough, and our own rules for
// office clutter, code blocks, table cells and text that would read as a tag.
import TurndownService from 'turndown';
import { strikethrough, tables } from '@truto/turndown-plugin-gfm';
import domino from '@mixmark-io/domino';
import { cleanWordHtml, isOfficeHtml } from './cleanWordHtml';
import { fenceFor } from './fence';

type Node = TurndownService.Node;

const BLOCKS = new Set(['P', 'DIV', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'TD', 'TH', 'BLOCKQUOTE', 'TABLE', 'UL', 'OL']);

/** The text of code as the page drew it: a <br> is a line break, everything else its text. */
function codeText(node: Node): string {
  let out = '';
  const walk = (n: globalThis.Node) => {
    if (n.nodeType === 3) out += n.nodeValue ?? '';
    else if (n.nodeName === 'BR') out += '\n';
    else n.childNodes.forEach(walk);
  };
  walk(node);
  return out.replace(/\n$/, '');
}

function codeLanguage(pre: HTMLElement): string {
  const code = pre.querySelector('code');
  const cls = code && code.getAttribute('class') ? code.getAttribute('class')! : (pre.getAttribute('class') ?? '');
  return /language-(\w+)/.exec(cls)?.[1] ?? '';
}

function makeService(): TurndownService {
  const service = new TurndownService({
    headingStyle: 'atx',
    codeBlockStyle: 'fenced',
    bulletListMarker: '-',
    emDelimiter: '*',
    strongDelimiter: '**',
    hr: '---',
  });
  service.use([tables, strikethrough]);
  service.remove(['script', 'style', 'template', 'title', 'head']);
  const markdownEscape = service.escape.bind(service);
  // Text that reads as a tag would become HTML in the preview; pasted text stays text.
  service.escape = (text: string) => markdownEscape(text).replace(/<(?=[A-Za-z/!?])/g, '\\<');

  // Added last, so they come before the converter's own rules and the plugin's.
  service.addRule('tableCell', {
    filter: ['th', 'td'],
    replacement: (content, node) => {
      const el = node as HTMLElement;
      const first = !el.previousElementSibling;
      const text = content.trim().replace(/\s*\n+\s*/g, ' ').replace(/\|/g, '\\|') || ' ';
      const span = Math.max(1, parseInt(el.getAttribute('colspan') ?? '1', 10) || 1);
      return (first ? '| ' : ' ') + text + ' |' + '   |'.repeat(span - 1);
    },
  });
  // The converter pads markers to four columns; a list as people type it has one space.
  service.addRule('listItem', {
    filter: 'li',
    replacement: (content, node) => {
      const parent = node.parentNode as HTMLElement;
      let prefix = '- ';
      if (parent.nodeName === 'OL') {
        const given = parseInt(parent.getAttribute('start') ?? '', 10);
        const start = Number.isNaN(given) ? 1 : given;
        prefix = `${start + Array.prototype.indexOf.call(parent.children, node)}. `;
      }
      const paragraph = /\n$/.test(content);
      const body = content.replace(/^\n+|\n+$/g, '') + (paragraph ? '\n' : '');
      return prefix + body.replace(/\n/g, '\n' + ' '.repeat(prefix.length)) + (node.nextSibling ? '\n' : '');
    },
  });
  service.addRule('preBlock', {
    filter: 'pre',
    replacement: (_content, node) => {
      const code = codeText(node);
      const fence = fenceFor(code);
      return '\n' + fence + codeLanguage(node as HTMLElement) + '\n' + code + '\n' + fence + '\n';
    },
  });
  service.addRule('wordEmptySpan', {
    filter: (node) => node.nodeName === 'SPAN' && /mso-/i.test(node.getAttribute('style') ?? '') && (node.textContent ?? '').trim() === '',
    replacement: () => '',
  });
  service.addRule('wordStrip', {
    filter: (node) => node.nodeName === 'IFRAME' || node.nodeName === 'NOSCRIPT' || /^mso/i.test(node.getAttribute('class') ?? ''),
    replacement: (_content, node) => {
      if (node.nodeName === 'IFRAME' || node.nodeName === 'NOSCRIPT') return '';
      const text = (node.textContent ?? '').replace(/\s+/g, ' ').trim();
      return BLOCKS.has(node.nodeName) ? '\n\n' + text + '\n\n' : text;
    },
  });
  return service;
}

let service: TurndownService | null = null;

/**
 * Clipboard HTML as Markdown, trimmed; office HTML is cleaned first. The HTML is parsed by a DOM
 * of our own, so this runs the same in a worker, in the page and in the tests.
 */
export function pasteHtmlToMarkdown(html: string): string {
  // Browsers and word processors keep spaces next to tags as no-break spaces; in Markdown they
  // would stay in the file as invisible odd characters.
  const source = (isOfficeHtml(html) ? cleanWordHtml(html) : html).replace(/&nbsp;|\u00a0/g, ' ');
  const doc = domino.createDocument(source);
  service ??= makeService();
  return service.turndown(doc.body as unknown as HTMLElement).trim();
}
