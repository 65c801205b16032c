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

/**
 * Prose whose every line is set in by four columns or a tab (a quoted mail, a passage copied from a
 * page) without that indentation, which Markdown would read as a code block; null for any other text.
 */
export function proseSetIn(text: string): string | null {
  const lines = text.split('\n');
  const filled = lines.filter((l) => l.trim() !== '');
  if (filled.length === 0) return null;
  let common = /^[ \t]*/.exec(filled[0])![0];
  for (const line of filled) while (!line.startsWith(common)) common = common.slice(0, -1);
  if (!common.includes('\t') && common.length < 4) return null;
  if (!looksLikeProse(text)) return null;
  return lines.map((l) => (l.startsWith(common) ? l.slice(common.length) : l.trim() === '' ? '' : l)).join('\n');
}
