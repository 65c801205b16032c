// The document start-up reopens is asked for before the page's main script is even parsed: the
// native side reads and renders it meanwhile, and KaTeX loads beside the page's code when the
// document held a formula last time. Opening takes the request over when it asks for the same path.
import * as native from '../bridge';
import { preloadMath, preloadMathFor } from '../mathLoader';
import { LAST_HELD_MATH, LAST_KEY, loadFlag, loadPref, migrateLegacyKeys, storageGet } from '../storage';
import type { DocSnapshot } from '../types';

/** The blocks a document opens with, a few screenfuls; the rest follow once it is shown. */
export const FIRST_BLOCKS = 200;

let early: { path: string; request: Promise<DocSnapshot> } | null = null;
/** The early request's text once answered, for work the page's code can start before it opens the document. */
let answered: string | null = null;

/** Asks for the last document, when start-up will reopen it. */
export function openEarly(): void {
  migrateLegacyKeys();
  const last = loadPref('reopenLast', true) ? storageGet(LAST_KEY) : null;
  if (!last) return;
  const request = native.docOpen(last, FIRST_BLOCKS);
  // Its failure is reported by the open that takes it over.
  request
    .then((snap) => {
      answered = snap.text;
      preloadMathFor(snap.blocks);
    })
    .catch(() => undefined);
  // The reply is read only once the page's code has run; a document likely to need the typesetter
  // has it loaded beside that code.
  if (loadFlag(LAST_HELD_MATH) !== false) preloadMath();
  early = { path: last, request };
}

/** The early request for `path`, once; null when there is none for it. */
export function takeEarly(path: string): Promise<DocSnapshot> | null {
  if (early === null) return null;
  const { path: asked, request } = early;
  early = null;
  return asked === path ? request : null;
}

/** The text of the document asked for early, when its answer is in already; null otherwise. */
export const earlyText = (): string | null => answered;
