// KaTeX, its style sheet and the typesetting around it are a quarter of the page's script: they are
// fetched and parsed with the first formula, not before the first frame.
type MathModule = typeof import('./math');

let loaded: MathModule | null = null;
let loading: Promise<MathModule> | null = null;

function load(): Promise<MathModule> {
  loading ??= import('./math').then((m) => (loaded = m));
  return loading;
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
