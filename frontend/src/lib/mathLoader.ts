// KaTeX, its style sheet and the typesetting around it are a fifth of the page's script: they are
// fetched and parsed beside the page's code when the document opened (or the last one) holds a
// formula, else once start-up is over: never on the way to a first frame that has none.
import type { BlockView } from './types';

type MathModule = typeof import('./math');

let loaded: MathModule | null = null;
let loading: Promise<MathModule> | null = null;

function load(): Promise<MathModule> {
  loading ??= import('./math').then((m) => (loaded = m));
  return loading;
}

/** Whether a formula is among these blocks: the renderer leaves its TeX, dollars and all, for the page. */
export const holdsMath = (blocks: readonly Pick<BlockView, 'html'>[]) => blocks.some((b) => b.html?.includes('$'));

/** Starts loading now, ahead of any document's blocks. */
export function preloadMath(): void {
  void load();
}

/**
 * A formula typed or scrolled to later is typeset when first drawn instead of showing its TeX for a
 * frame: the typesetter comes in this long after a document without one is opened.
 */
const AFTER_START_MS = 1500;

/**
 * Loads the typesetter for a document's first blocks: at once when they hold a formula (it is then
 * ready when they are first drawn), else after start-up, off the way to the first frame.
 */
export function preloadMathFor(blocks: readonly BlockView[]): void {
  if (holdsMath(blocks)) void load();
  else setTimeout(() => void load(), AFTER_START_MS);
}

/** Settles once the typesetter is in the page (loading it if need be). */
export async function mathReady(): Promise<void> {
  await load();
}

/** Runs `work` with the typesetter: at once when it is in the page, else once it has loaded. */
export function withMath(work: (math: MathModule) => void): void {
  if (loaded) work(loaded);
  else void load().then(work);
}

/** Settles when every typesetting asked for so far has run (an export reads the finished blocks). */
export async function mathSettled(): Promise<void> {
  if (loading) await loading;
}
