// Typeset formulas kept from one start to the next. KaTeX is a fifth of the page's script and its
// typesetting comes on top: when the last document's first blocks hold only formulas typeset before,
// their kept forms are drawn and KaTeX loads once start-up is over. The forms are KaTeX's own output,
// kept only while its version and the options below stay the same.
import { placeMath } from './mathPlace';
import { loadPref, savePref } from './storage';

/** KaTeX's options for every formula, besides display mode. */
export const TYPESET_OPTIONS = { throwOnError: false, trust: false, output: 'htmlAndMathml' } as const;

const STAMP = `${__KATEX_VERSION__} ${JSON.stringify(TYPESET_OPTIONS)}`;
const STORE = 'math-forms';
/** A document with more typeset text than this in its first blocks starts with KaTeX, as before. */
const MAX_KEPT_CHARS = 512 * 1024;
/** This session's forms: a block redrawn while typing typesets its other formulas again. */
const MAX_SESSION_FORMS = 2000;

interface Kept {
  stamp: string;
  forms: Record<string, string>;
}

const session = new Map<string, string>();
let kept: Map<string, string> | undefined;

const keyOf = (tex: string, display: boolean) => (display ? '$$' : '$') + tex;

function keptForms(): Map<string, string> {
  if (kept === undefined) {
    const stored = loadPref<Kept | null>(STORE, null);
    const valid = stored !== null && stored.stamp === STAMP && typeof stored.forms === 'object' && stored.forms !== null;
    kept = new Map(valid ? Object.entries(stored.forms).filter(([, html]) => typeof html === 'string') : []);
  }
  return kept;
}

/** The form of a formula typeset before, or undefined. */
export function keptForm(tex: string, display: boolean): string | undefined {
  const key = keyOf(tex, display);
  return session.get(key) ?? keptForms().get(key);
}

/** Remembers a formula's form for this session. */
export function keepForm(tex: string, display: boolean, html: string): void {
  const key = keyOf(tex, display);
  session.delete(key);
  session.set(key, html);
  if (session.size > MAX_SESSION_FORMS) session.delete(session.keys().next().value as string);
}

/** Whether forms were kept at an earlier start (with this KaTeX). */
export const formsKept = () => keptForms().size > 0;

interface MathBlock {
  html: string;
  src?: string;
}

/** The formulas of blocks as the preview places them (their TeX and display mode), in order. */
function formulasOf(blocks: readonly MathBlock[]): { tex: string; display: boolean }[] {
  const found: { tex: string; display: boolean }[] = [];
  const template = document.createElement('template');
  for (const block of blocks) {
    if (!block.html.includes('$')) continue;
    // A template's content is inert: its images are not fetched.
    template.innerHTML = `<div>${block.html}</div>`;
    placeMath(template.content.firstElementChild as HTMLElement, block.src, (tex, display) => {
      found.push({ tex, display });
      return document.createElement('span');
    });
  }
  return found;
}

/** Whether every formula of these blocks can be drawn from a form typeset before. */
export function formsCover(blocks: readonly MathBlock[]): boolean {
  return formulasOf(blocks).every((f) => keptForm(f.tex, f.display) !== undefined);
}

/**
 * Keeps the forms of these blocks' formulas for the next start, replacing those kept before (none
 * when they would take more than the limit); `typeset` gives a formula's HTML.
 */
export function keepFormsOf(blocks: readonly MathBlock[], typeset: (tex: string, display: boolean) => string): void {
  const forms: Record<string, string> = {};
  let chars = 0;
  for (const f of formulasOf(blocks)) {
    const key = keyOf(f.tex, f.display);
    if (key in forms) continue;
    forms[key] = typeset(f.tex, f.display);
    chars += key.length + forms[key].length;
  }
  const next = chars <= MAX_KEPT_CHARS ? forms : {};
  const before = keptForms();
  if (before.size === Object.keys(next).length && Object.entries(next).every(([k, v]) => before.get(k) === v)) return;
  savePref(STORE, { stamp: STAMP, forms: next } satisfies Kept);
  kept = new Map(Object.entries(next));
}
