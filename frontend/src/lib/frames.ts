/** Runs `work` after the page has drawn two frames: work the first screen does not need waits for it. */
export function afterFirstFrames(work: () => void): void {
  const frame = (then: () => void) => requestAnimationFrame(() => setTimeout(then, 0));
  frame(() => frame(work));
}
