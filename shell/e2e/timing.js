// Injected by the start-up benchmark: reports when the page's document has loaded (wall clock).
document.addEventListener('DOMContentLoaded', () => {
  window.__scrivlane.invoke('test_report', { line: JSON.stringify({ dom_loaded_ms: Date.now() }) });
});
