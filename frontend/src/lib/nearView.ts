// Runs work for an element once it comes near the visible part of the page: what is far off screen
// costs nothing until the reader scrolls towards it.
const MARGIN = '1500px 0px';

const waiting = new Map<Element, () => void>();
let observer: IntersectionObserver | null = null;

function watcher(): IntersectionObserver | null {
  if (typeof IntersectionObserver !== 'function') return null;
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const run = waiting.get(entry.target);
        whenNear.cancel(entry.target);
        run?.();
      }
    },
    { rootMargin: MARGIN },
  );
  return observer;
}

/** Runs `run` when `el` is near the view (at once where the page cannot tell); a later call replaces it. */
export function whenNear(el: Element, run: () => void): void {
  const io = watcher();
  if (!io) return run();
  if (!waiting.has(el)) io.observe(el);
  waiting.set(el, run);
}

/** Runs every element's waiting work now: an export needs every block finished, near the view or not. */
whenNear.runAll = (): void => {
  for (const [el, run] of [...waiting]) {
    whenNear.cancel(el);
    run();
  }
};

/** Forgets the element's waiting work. */
whenNear.cancel = (el: Element): void => {
  if (waiting.delete(el)) observer?.unobserve(el);
};
