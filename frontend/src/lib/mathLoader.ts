// KaTeX, its style sheet and the typesetting around it are a fifth of the page's script: they are
// fetched and parsed beside the page's code when the document opened (or the last one) holds a
// formula, else once start-up is over: never on the way to a first frame that has none. A document
// whose first blocks hold only formulas typeset at an earlier start draws their kept forms
// (`mathForms.ts`) with KaTeX's style sheet alone, and KaTeX comes after start-up as well.
import { FIRST_BATCH } from './firstScreen';
import { afterFirstFrames } from './frames';
import { formsCover, formsKept, keepFormsOf, keptForm } from './mathForms';
import { formElement, placeMath } from './mathPlace';
import type { BlockItem, BlockView, DocSnapshot } from './types';

type MathModule = typeof import('./math');

let loaded: MathModule | null = null;
let loading: Promise<MathModule> | null = null;
let styled = false;
let styling: Promise<void> | null = null;

function load(): Promise<MathModule> {
  loading ??= import('./math').then((m) => {
    styled = true;
    return (loaded = m);
  });
  return loading;
}

function loadStyle(): Promise<void> {
  styling ??= import('./mathStyle').then(() => {
    styled = true;
  });
  return styling;
}

/** Whether a formula is among these blocks: the renderer leaves its TeX, dollars and all, for the page. */
export const holdsMath = (blocks: readonly Pick<BlockView, 'html'>[]) => blocks.some((b) => b.html?.includes('$'));

/**
 * Starts loading now, ahead of any document's blocks: KaTeX itself, unless forms were kept at the
 * last start (whether they serve the document is known once its blocks are in).
 */
export function preloadMath(): void {
  if (formsKept()) void loadStyle();
  else void load();
}

/**
 * A formula typed or scrolled to later is typeset when first drawn instead of showing its TeX for a
 * frame: the typesetter comes in this long after a document without one is opened.
 */
const AFTER_START_MS = 1500;

const later = () => setTimeout(() => void load(), AFTER_START_MS);

/** The blocks the preview draws and typesets at once with a formula, with their Markdown source. */
function firstMathBlocks(snap: DocSnapshot): { html: string; src: string }[] {
  const bytes = new TextEncoder().encode(snap.text);
  const decoder = new TextDecoder();
  return snap.blocks
    .slice(0, FIRST_BATCH)
    .filter((b) => b.html?.includes('$'))
    .map((b) => ({ html: b.html ?? '', src: decoder.decode(bytes.subarray(b.start, b.end)) }));
}

const covered = new WeakMap<DocSnapshot, boolean>();

/** Whether every formula the snapshot's first drawing typesets has a form kept from before. */
function coveredByForms(snap: DocSnapshot): boolean {
  let answer = covered.get(snap);
  if (answer === undefined) {
    answer = loaded === null && formsKept() && formsCover(firstMathBlocks(snap));
    covered.set(snap, answer);
  }
  return answer;
}

/**
 * Loads the typesetter for a document's first blocks: at once when they hold a formula (it is then
 * ready when they are first drawn), else after start-up, off the way to the first frame. Formulas
 * that all have kept forms need only the style sheet at once.
 */
export function preloadMathFor(snap: DocSnapshot): void {
  if (!holdsMath(snap.blocks)) later();
  else if (coveredByForms(snap)) void loadStyle().then(later);
  else void load();
}

/** Settles once the snapshot's first drawing can show each of its formulas typeset. */
export async function mathReadyFor(snap: DocSnapshot): Promise<void> {
  if (!holdsMath(snap.blocks)) return;
  if (coveredByForms(snap)) await loadStyle();
  else await load();
}

/** Runs `work` with the typesetter: at once when it is in the page, else once it has loaded. */
export function withMath(work: (math: MathModule) => void): void {
  if (loaded) work(loaded);
  else void load().then(work);
}

/**
 * Typesets a drawn block's formulas: with KaTeX when it is in the page, else from the kept forms
 * when they hold all of them, else once KaTeX has loaded, as long as `current()` says the block still
 * shows what it was asked for.
 */
export function typesetBlock(root: HTMLElement, source: string | undefined, current: () => boolean): void {
  if (loaded === null && styled && formsCover([{ html: root.innerHTML, src: source }])) {
    placeMath(root, source, (tex, display) => formElement(keptForm(tex, display) ?? ''));
    return;
  }
  withMath((math) => current() && math.renderMath(root, source));
}

/**
 * Keeps the forms of the formulas a shown document's first drawing typesets, for the next start,
 * once start-up is over and KaTeX is in (they were typeset then, so this typesets nothing).
 */
export function keepFirstForms(blocks: readonly BlockItem[]): void {
  const first = blocks.slice(0, FIRST_BATCH);
  if (!holdsMath(first)) return;
  afterFirstFrames(() => setTimeout(() => withMath((math) => keepFormsOf(first, math.typesetHtml)), AFTER_START_MS));
}

/** Settles when every typesetting asked for so far has run (an export reads the finished blocks). */
export async function mathSettled(): Promise<void> {
  if (loading) await loading;
}
