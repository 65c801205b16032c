// Injected by the clipper's window test: runs the clip jobs the test wrote in place of CLIP_JOBS and
// reports each outcome with the time from the command to its answer. The jobs come in batches: the
// jobs of a batch run at once, and a batch starts when the one before it has answered.
(() => {
  const bridge = window.__scrivlane;
  const report = (entry) => bridge.invoke('test_report', { line: JSON.stringify(entry) });
  const batches = CLIP_JOBS;

  const run = async ({ name, url }) => {
    const started = performance.now();
    let outcome;
    try {
      outcome = { value: JSON.parse(await bridge.invoke('link_clip_probe', { url })) };
    } catch (error) {
      outcome = { error: String(error) };
    }
    await report({ clip: name, ms: performance.now() - started, ...outcome });
  };

  window.addEventListener('DOMContentLoaded', async () => {
    for (const batch of batches) await Promise.all(batch.map(run));
    await report({ clips_done: true });
  });
})();
