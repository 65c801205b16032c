// A long list drawn in small steps after the first screen is on show: each step is sized to a few
// milliseconds of work (a fixed count is a frame of hundreds of ms on a slow machine) and is a
// task of its own, so input and the frames in between are not held up. Steps wait while the user
// is typing.
const BUDGET_MS = 16;
const MIN_STEP = 1;
const MAX_STEP = 2000;
const QUIET_AFTER_INPUT_MS = 400;

export interface MountSteps {
  /** How many items are to be drawn in all (read again at each step: the list may change). */
  total: () => number;
  /** How many are drawn now (others may have been drawn meanwhile). */
  shown: () => number;
  /** Draws the first `count` items now and returns once they are in the page and laid out. */
  draw: (count: number) => void;
  /** When the user last typed: no step runs until a moment after that. */
  lastInput: () => number;
}

/** The next step's size: as many items as fit the budget at the last step's pace, between half and twice as many. */
export function nextStepSize(size: number, spentMs: number): number {
  const fitting = Math.round((size * BUDGET_MS) / Math.max(spentMs, 0.1));
  return Math.max(MIN_STEP, Math.min(MAX_STEP, size * 2, Math.max(Math.ceil(size / 2), fitting)));
}

/** Draws the items not yet shown, starting once the next frame is drawn, until all are drawn; the answer stops it. */
export function mountInSteps(run: MountSteps): () => void {
  let size = MIN_STEP;
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;
  const later = (ms: number) => {
    timer = setTimeout(step, ms);
  };
  const step = () => {
    if (stopped) return;
    const wait = run.lastInput() + QUIET_AFTER_INPUT_MS - performance.now();
    if (wait > 0) return later(wait);
    const started = performance.now();
    run.draw(Math.min(run.total(), run.shown() + size));
    size = nextStepSize(size, performance.now() - started);
    if (!stopped && run.shown() < run.total()) later(0);
  };
  // Two frames on, the first screen has been drawn: the steps must not hold up its painting.
  frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => later(0));
  });
  return () => {
    stopped = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
