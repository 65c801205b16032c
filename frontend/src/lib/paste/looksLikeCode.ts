// Whether pasted plain text is code, to be fenced: a lenient test while smart paste is on and a
// strict one while it is off. Both first rule out prose: the code words ("if", "for", "use"…) are
// ordinary English, so counting them alone fenced most paragraphs and whole Markdown documents.

const CODE_WORDS = /\b(function|const|let|var|return|import|export|class|def|fn|pub|struct|enum|impl|use|if|else|for|while|match|async|await)\b/g;

const codeWords = (text: string) => text.match(CODE_WORDS)?.length ?? 0;

// What only code lines have: a brace at the end, a closing bracket first, a call, an assignment or
// an operator no sentence uses.
const CODE_LINE = /[{}]\s*$|^\s*[})\]]|\w\(|=|->|::|&&|\|\||\+\+|<\/?[a-z][\w.]*>|^\s*(#include|#define|@\w)/;
// Markdown that starts a line of prose: heading, list item, task box, quote.
const MARKDOWN_LEAD = /^\s{0,3}(#{1,6}\s+|[-*+]\s+(\[[ xX]\]\s+)?|\d+[.)]\s+|>\s?)/;
// Comment lines and table rows read alike in code and in Markdown: they decide nothing.
const UNDECIDED = /^\s*(\/\/|\/\*|\*\/|#|--|\|)/;
// An indented line that is no list item is a statement's as often as a wrapped sentence's (a quoted
// mail, a passage set in): only a long run of words makes it prose, and nothing on it makes it code.
const INDENTED = /^(\s{2,}|\t)/;
const PROSE_WORDS = 4;
const INDENTED_PROSE_WORDS = 6;
const INLINE_CODE = /`[^`\n]*`/g;
const LATIN_WORD = /\p{Script=Latin}[\p{Script=Latin}'’-]*/gu;
const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/gu;
const SYMBOL = /[{}[\]()<>=;$\\|&*/^~`@%_]/g;

type LineKind = 'prose' | 'code' | 'undecided';

function lineKind(line: string): LineKind {
  const body = line.replace(MARKDOWN_LEAD, '');
  const bare = body.length === line.length;
  if (bare && UNDECIDED.test(line)) return 'undecided';
  if (!bare || !INDENTED.test(line)) return bodyKind(body, PROSE_WORDS);
  return bodyKind(body, INDENTED_PROSE_WORDS) === 'prose' ? 'prose' : 'undecided';
}

function bodyKind(body: string, proseWords: number): LineKind {
  // Code spans inside a sentence are the sentence's.
  const words = body.replace(INLINE_CODE, 'code');
  if (CODE_LINE.test(words)) return 'code';
  const latin = words.match(LATIN_WORD)?.length ?? 0;
  if (/;\s*$/.test(words) && latin < 8) return 'code';
  const dense = words.replace(/\s/g, '');
  if ((dense.match(SYMBOL)?.length ?? 0) > dense.length * 0.1) return 'code';
  const ideographs = words.match(CJK)?.length ?? 0;
  return latin >= proseWords || ideographs >= proseWords ? 'prose' : 'undecided';
}

/** Sentences, not statements: most of the lines that tell are worded lines without code marks. */
export function looksLikeProse(text: string): boolean {
  let prose = 0;
  let code = 0;
  for (const line of text.split('\n')) {
    if (line.trim() === '') continue;
    const kind = lineKind(line);
    if (kind === 'prose') prose++;
    else if (kind === 'code') code++;
  }
  return prose > 0 && prose >= 2 * code;
}

export function looksLikeCode(text: string): boolean {
  const lines = text.split('\n');
  if (lines.length < 2 || looksLikeProse(text)) return false;
  const indented = lines.filter((l) => /^(\s{2,}|\t)/.test(l)).length;
  if (indented > lines.length * 0.6) return true;
  if (codeWords(text) >= 2) return true;
  return (/=>|->|\{[ \t]*\r?\n/.test(text) || /;\s*$/.test(text)) && lines.length >= 3;
}

export function looksLikeCodeStrict(text: string): boolean {
  const lines = text.split('\n');
  if (lines.length < 3 || looksLikeProse(text)) return false;
  if (codeWords(text) >= 3) return true;
  if (lines.some((l) => l.startsWith('```') || l.startsWith('~~~'))) return true;
  return text.includes('=>') && /\{[\s\S]*\}/.test(text);
}

// Set in far enough that Markdown reads a paragraph starting so as an indented code block.
const setIn = (indent: string) => indent.includes('\t') || indent.length >= 4;
const LIST_ITEM = /^\s*([-*+]|\d+[.)])\s+/;
const FENCE = /^\s*(`{3,}|~{3,})/;

const indentOf = (line: string) => /^[ \t]*/.exec(line)![0];

function commonIndent(lines: string[]): string {
  let common = indentOf(lines[0]);
  for (const line of lines) while (!line.startsWith(common)) common = common.slice(0, -1);
  return common;
}

type ParagraphKind = 'prose' | 'code' | 'undecided';

function paragraphKind(lines: string[]): ParagraphKind {
  if (looksLikeProse(lines.join('\n'))) return 'prose';
  return lines.some((l) => lineKind(l) === 'code') ? 'code' : 'undecided';
}

/**
 * Prose whose paragraphs start set in by four columns or a tab (a quoted mail, a word processor's
 * first-line indent, a passage copied from a page) without that indentation, which Markdown would
 * read as a code block; null when nothing changes. A paragraph that reads as code, one that
 * continues a list item and anything inside a fence keep theirs; a short one follows the rest.
 */
export function proseSetIn(text: string): string | null {
  if (!looksLikeProse(text)) return null;
  const lines = text.split('\n');
  const found: { start: number; end: number; kind: ParagraphKind }[] = [];
  let inFence = false;
  let inList = false;
  for (let start = 0; start < lines.length; ) {
    if (lines[start].trim() === '') {
      start++;
      continue;
    }
    let end = start;
    while (end < lines.length && lines[end].trim() !== '') end++;
    const paragraph = lines.slice(start, end);
    const fenceLines = paragraph.filter((l) => FENCE.test(l)).length;
    if (!inFence && fenceLines === 0 && setIn(indentOf(paragraph[0]))) {
      if (!inList) found.push({ start, end, kind: paragraphKind(paragraph) });
    } else {
      inList = LIST_ITEM.test(paragraph[0]);
    }
    if (fenceLines % 2 === 1) inFence = !inFence;
    start = end;
  }
  const kinds = new Set(found.map((p) => p.kind));
  const strip = (kind: ParagraphKind) => kind === 'prose' || (kind === 'undecided' && kinds.has('prose') && !kinds.has('code'));
  const changed = found.filter((p) => strip(p.kind));
  if (changed.length === 0) return null;
  for (const { start, end } of changed) {
    const common = commonIndent(lines.slice(start, end));
    for (let i = start; i < end; i++) lines[i] = lines[i].slice(common.length);
    lines[start] = lines[start].trimStart();
  }
  return lines.join('\n');
}
