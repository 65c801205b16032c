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
  });
})();
