// Where a block's formulas are and how they are put in place, apart from the typesetter itself: the
// forms kept from an earlier start are placed the same way without KaTeX in the page.
/** A formula's typeset element. */
export type Typeset = (tex: string, display: boolean) => HTMLElement;

/** The element that holds a formula's typeset HTML in the drawn block. */
export function formElement(html: string): HTMLElement {
  const span = document.createElement('span');
  span.innerHTML = html;
  return span;
}

export interface MathSpan {
  /** Offsets of the whole span, delimiters included. */
  from: number;
  to: number;
  tex: string;
  display: boolean;
}

const isSpace = (c: string | undefined) => c !== undefined && /\s/.test(c);
const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';

/**
 * Finds "$$…$$" (display, may cross lines) and "$…$" (inline, one line). An inline opener
 * must be followed by a non-space; a closer must follow a non-space and not precede a digit,
 * so "$5 and $6" stays text. In Markdown source, code spans and backslash escapes are skipped.
 */
export function findMath(text: string, source = false): MathSpan[] {
  const spans: MathSpan[] = [];
  const n = text.length;
  let i = 0;
  while (i < n) {
    const c = text[i];
    if (source && c === '\\') {
      i += 2;
      continue;
    }
    if (source && c === '`') {
      let k = i;
      while (text[k] === '`') k++;
      const run = text.slice(i, k);
      const close = findRun(text, run, k);
      i = close < 0 ? k : close + run.length;
      continue;
    }
    if (c !== '$') {
      i++;
      continue;
    }
    if (text[i + 1] === '$') {
      const close = text.indexOf('$$', i + 2);
      if (close > i + 2 && text.slice(i + 2, close).trim() !== '') {
        spans.push({ from: i, to: close + 2, tex: text.slice(i + 2, close).trim(), display: true });
        i = close + 2;
      } else {
        i += 2;
      }
      continue;
    }
    const close = inlineClose(text, i, source);
    if (close < 0) {
      i++;
      continue;
    }
    spans.push({ from: i, to: close + 1, tex: text.slice(i + 1, close).trim(), display: false });
    i = close + 1;
  }
  return spans;
}

/** A run of backticks of exactly this length, starting the search at `from`. */
function findRun(text: string, run: string, from: number): number {
  let at = text.indexOf(run, from);
  while (at >= 0) {
    const end = at + run.length;
    if (text[end] !== '`' && text[at - 1] !== '`') return at;
    let k = end;
    while (text[k] === '`') k++;
    at = text.indexOf(run, k);
  }
  return -1;
}

/** The closing "$" of an inline formula opened at `open`, or -1. */
function inlineClose(text: string, open: number, source: boolean): number {
  if (open + 1 >= text.length || isSpace(text[open + 1])) return -1;
  for (let j = open + 1; j < text.length; j++) {
    const c = text[j];
    if (c === '\n') return -1;
    if (source && c === '\\') {
      j++;
      continue;
    }
    if (c !== '$') continue;
    if (j === open + 1 || isSpace(text[j - 1]) || isDigit(text[j + 1])) return -1;
    return j;
  }
  return -1;
}

interface TextRun {
  node: Text;
  at: number;
}

function textRuns(root: HTMLElement): { runs: TextRun[]; flat: string } {
  const runs: TextRun[] = [];
  let flat = '';
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const t = n as Text;
    if (t.parentElement?.closest('pre, code, .katex')) continue;
    runs.push({ node: t, at: flat.length });
    flat += t.data;
  }
  return { runs, flat };
}

/** The text node and offset of a flat offset: a start lies in the run that begins at or
 * before it, an end in the run that begins before it. */
function locate(runs: TextRun[], offset: number, end: boolean): { node: Text; offset: number } {
  for (let k = runs.length - 1; k >= 0; k--) {
    const r = runs[k];
    if (end ? offset > r.at : offset >= r.at) return { node: r.node, offset: offset - r.at };
  }
  return { node: runs[0].node, offset: 0 };
}

// Characters that Markdown's inline rules may swallow (emphasis, escapes) or reflow.
const skeleton = (s: string) => s.replace(/[\s*_\\~]/g, '');

/**
 * Where a formula of the source shows in the drawn text: the first "$" at or after `from`
 * whose following text, ignoring what Markdown may have swallowed, spells the formula.
 */
function matchInDom(flat: string, from: number, span: MathSpan): { from: number; to: number } | null {
  const want = skeleton(span.tex);
  const delim = span.display ? '$$' : '$';
  for (let open = flat.indexOf(delim, from); open >= 0; open = flat.indexOf(delim, open + 1)) {
    let k = 0;
    let j = open + delim.length;
    for (; j < flat.length && k <= want.length; j++) {
      const c = flat[j];
      if (k === want.length && flat.startsWith(delim, j)) return { from: open, to: j + delim.length };
      if (/[\s*_\\~]/.test(c)) continue;
      if (k < want.length && c === want[k]) k++;
      else break;
    }
  }
  return null;
}

function replaceRange(runs: TextRun[], from: number, to: number, el: HTMLElement): void {
  const a = locate(runs, from, false);
  const b = locate(runs, to, true);
  const range = document.createRange();
  range.setStart(a.node, a.offset);
  range.setEnd(b.node, b.offset);
  range.deleteContents();
  range.insertNode(el);
}

/** Formulas of the source, typeset where they show; false when one could not be placed. */
function renderFromSource(root: HTMLElement, source: string, typeset: Typeset): boolean {
  const { runs, flat } = textRuns(root);
  const found: { from: number; to: number; span: MathSpan }[] = [];
  let at = 0;
  let complete = true;
  for (const span of findMath(source, true)) {
    const m = matchInDom(flat, at, span);
    if (!m) {
      complete = false;
      break;
    }
    found.push({ ...m, span });
    at = m.to;
  }
  for (let k = found.length - 1; k >= 0; k--) {
    const f = found[k];
    replaceRange(runs, f.from, f.to, typeset(f.span.tex, f.span.display));
  }
  return complete;
}

function renderTextNodes(root: HTMLElement, typeset: Typeset): void {
  for (const run of textRuns(root).runs) {
    const data = run.node.data;
    if (!data.includes('$')) continue;
    const spans = findMath(data);
    if (spans.length === 0) continue;
    const frag = document.createDocumentFragment();
    let last = 0;
    for (const s of spans) {
      frag.append(data.slice(last, s.from), typeset(s.tex, s.display));
      last = s.to;
    }
    frag.append(data.slice(last));
    run.node.replaceWith(frag);
  }
}

/**
 * Puts the formulas of one preview block in place, each as `typeset` makes it. With the block's
 * Markdown source the TeX is taken from what was typed, so "_" and "*" that the renderer turned
 * into emphasis still reach the formula; without it (or where the two disagree) each text node is
 * read alone.
 */
export function placeMath(root: HTMLElement, source: string | undefined, typeset: Typeset): void {
  if (source !== undefined && renderFromSource(root, source, typeset)) return;
  renderTextNodes(root, typeset);
}
