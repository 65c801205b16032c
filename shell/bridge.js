// The page's side of the native bridge, injected before the page's own scripts:
//   window.__scrivlane.invoke(cmd, args) -> Promise (rejects with the error text)
//   window.__scrivlane.listen(event, cb) -> unlisten
//   window.__scrivlane.ready()  once the listeners are attached; events wait for it
(() => {
  if (window.__scrivlane) return;
  const handlers = window.webkit.messageHandlers;
  const listeners = new Map();
  const bridge = {
    invoke(cmd, args) {
      let text;
      try {
        text = JSON.stringify(args ?? {});
      } catch (error) {
        return Promise.reject(String(error));
      }
      return handlers.scrivlane.postMessage([String(cmd), text]).then(
        (answer) => {
          const result = JSON.parse(answer);
          if ('err' in result) throw result.err;
          return result.ok;
        },
        (error) => {
          throw String(error?.message ?? error);
        },
      );
    },
    listen(event, callback) {
      const entry = { callback };
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(entry);
      return () => listeners.get(event)?.delete(entry);
    },
    ready() {
      handlers.scrivlaneReady.postMessage('');
    },
  };
  // Called by the native side with each event.
  Object.defineProperty(bridge, '__emit', {
    value(event, payload) {
      for (const { callback } of [...(listeners.get(event) ?? [])]) {
        try {
          callback(payload);
        } catch (error) {
          console.error(error);
        }
      }
      return true;
    },
  });
  Object.defineProperty(window, '__scrivlane', { value: Object.freeze(bridge) });
})();
