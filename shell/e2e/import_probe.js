// Injected by the import window test: reports every intake event as the page receives it, and how
// long a command round trip through the main thread takes while the worker converts, and the tables
// the preview shows once a note is imported.
(() => {
  const bridge = window.__scrivlane;
  const report = (entry) => bridge.invoke('test_report', { line: JSON.stringify(entry) });
  for (const name of ['drop-open', 'drop-image', 'drop-image-failed', 'import-begin', 'import-done']) {
    bridge.listen(`scrivlane://${name}`, (payload) => report({ event: name, payload }));
  }
  const ping = async () => {
    const started = performance.now();
    await bridge.invoke('ai_capabilities', {});
    report({ ping_ms: performance.now() - started });
    setTimeout(ping, 100);
  };
  window.addEventListener('DOMContentLoaded', () => setTimeout(ping, 100));
  // Once an import is done, the cells of the preview's tables as they change while the note opens.
  bridge.listen('scrivlane://import-done', () => {
    const started = performance.now();
    let last = '';
    const look = () => {
      const rows = [...document.querySelectorAll('.preview table tr')].map((row) => [...row.children].map((cell) => cell.textContent));
      if (JSON.stringify(rows) !== last) report({ table: rows });
      last = JSON.stringify(rows);
      if (performance.now() - started < 15000) setTimeout(look, 100);
    };
    look();
  });
})();
