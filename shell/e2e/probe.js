// Injected into the page by the window tests: reports what the page sees, one JSON line per fact.
(() => {
  const bridge = window.__scrivlane;
  const report = (entry) => bridge.invoke('test_report', { line: JSON.stringify(entry) });
  const outcome = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));

  bridge.listen('scrivlane://menu-action', (id) => report({ menu: id }));
  bridge.listen('scrivlane://close-requested', async () => {
    await report({ close_requested: true });
    bridge.invoke('window_destroy', {});
  });
  document.addEventListener('securitypolicyviolation', (event) => {
    report({ violation: event.effectiveDirective });
  });

  window.addEventListener('DOMContentLoaded', async () => {
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineScriptRan = true;';
    document.head.appendChild(inline);
    report({
      probes: {
        href: location.href,
        inline_script_ran: window.__inlineScriptRan === true,
        ai_capabilities: await outcome(bridge.invoke('ai_capabilities', {})),
        unknown: await outcome(bridge.invoke('no_such_command', {})),
        missing_arg: await outcome(bridge.invoke('open_external', {})),
        mailto: await outcome(bridge.invoke('open_external', { raw: 'mailto:someone@example.com' })),
      },
    });
    // Followed links leave the page where it is and go to the browser: one clicked by the page, one that
    // would open a window, laid over the whole page for the test to click.
    const link = document.createElement('a');
    link.href = 'https://example.com/a b';
    document.body.appendChild(link);
    link.click();
    link.remove();
    const popup = document.createElement('a');
    popup.href = 'http://example.org/new';
    popup.target = '_blank';
    popup.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#fff';
    popup.addEventListener('click', () => {
      popup.remove();
      setTimeout(() => report({ after_click: location.href }), 300);
    });
    document.body.appendChild(popup);
    report({ links: location.href });

    // An event emitted from a command's background task: edit a new note and wait for its blocks.
    const note = await bridge.invoke('note_create', { name: 'e2e probe' });
    bridge.listen('scrivlane://blocks-updated', (update) => {
      if (update.path === note) report({ blocks_updated: update.blocks.map((block) => block.html) });
    });
    await bridge.invoke('doc_open', { path: note });
    report({ edited: await outcome(bridge.invoke('doc_edit', { path: note, edits: [{ start: 0, end: 0, insert: '# Hi "中文" \\ \u2028' }] })) });
  });
})();
