// KaTeX, its style sheet and the typesetting around it are a fifth of the page's script: they are
// fetched and parsed once a document is asked for (or a formula drawn), not before the first frame.
type MathModule = typeof import('./math');

let loaded: MathModule | null = null;
let loading: Promise<MathModule> | null = null;

function load(): Promise<MathModule> {
  loading ??= import('./math').then((m) => (loaded = m));
  return loading;
}

/**
 * Starts loading while the native side reads and renders a document: a formula on the first screen
 * is then typeset when first drawn instead of showing its TeX for a frame.
 */
export function preloadMath(): void {
  void load();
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
