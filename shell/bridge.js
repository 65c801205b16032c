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
      // The native side answers {"ok": value} or {"err": text} as JSON text in the rejection's message:
      // a plain string that it can send without making a script value of its own.
      const answered = (envelope) => {
        const result = JSON.parse(envelope);
        if ('err' in result) throw result.err;
        return result.ok;
      };
      return handlers.scrivlane.postMessage([String(cmd), text]).then(answered, (error) => {
        const message = String(error?.message ?? error);
        let envelope;
        try {
          envelope = JSON.parse(message);
        } catch {
          throw message;
        }
        if (envelope === null || typeof envelope !== 'object' || !('ok' in envelope || 'err' in envelope)) throw message;
        return answered(message);
      });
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
  // Hands one event to its listeners.
  const emit = (event, payload) => {
    for (const { callback } of [...(listeners.get(event) ?? [])]) {
      try {
        callback(payload);
      } catch (error) {
        console.error(error);
      }
    }
    return true;
  };
  // Called by the native side with the events queued for the page, {"0": {name, payload}, "1": …} in
  // order, each payload as JSON text. Answers, per event, whether the page took it.
  const deliver = (events) => {
    const taken = [];
    for (let i = 0; i in events; i++) {
      const { name, payload } = events[i];
      let value;
      try {
        value = JSON.parse(payload);
      } catch (error) {
        console.error(error);
        taken.push(false);
        continue;
      }
      taken.push(emit(name, value));
    }
    return taken;
  };
  // Key presses the page has taken since it loaded. A close request or a menu command reaches the page
  // by another road than the keys; the native side waits here until the page has taken as many as the
  // web view was handed before it. A key the web view kept for itself would never come, so a wait also
  // ends when no key has come for a while.
  const QUIET_MS = 3000;
  let keysTaken = 0;
  let keyWaiters = [];
  window.addEventListener(
    'keydown',
    () => {
      keysTaken++;
      keyWaiters = keyWaiters.filter((reached) => !reached());
    },
    true,
  );
  const waitForKeys = (count) =>
    new Promise((resolve) => {
      const done = () => {
        clearInterval(quiet);
        keyWaiters = keyWaiters.filter((waiter) => waiter !== reached);
        resolve();
        return true;
      };
      const reached = () => keysTaken >= count && done();
      let seen = keysTaken;
      const quiet = setInterval(() => {
        if (keysTaken === seen) done();
        seen = keysTaken;
      }, QUIET_MS);
      if (!reached()) keyWaiters.push(reached);
    });
  Object.defineProperty(bridge, '__keysTaken', { value: waitForKeys });
  Object.defineProperty(bridge, '__emit', { value: emit });
  Object.defineProperty(bridge, '__deliver', { value: deliver });
  Object.defineProperty(window, '__scrivlane', { value: Object.freeze(bridge) });
})();
