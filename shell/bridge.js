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
  // A close request or a menu command reaches the page by another road than the keys, which WebKit
  // hands the page one at a time, each after the page answered the one before (releases too). The
  // native side waits here until the page has taken the latest press made before the command: a
  // keydown stamped with its time (each keydown carries the window system's time of its press), and
  // as many keydowns as presses reached the web view since the page loaded. The stamps alone ended the
  // wait a key early on a loaded machine, where the clocks' conversions on the way are milliseconds
  // off and presses come 5 ms apart. The count alone does not hold once an input method has taken
  // keys: it swallows some whole and brings the page keydowns of its own (keyCode 229); from then on
  // the stamps decide. Keys pressed after the command end the wait at once. Only a wait on which no key
  // at all comes for STALLED_MS ends without them (a press lost on the way): a busy page takes its
  // queued keys far faster than that, however late.
  const STALLED_MS = 5000;
  const SAME_PRESS_MS = 3;
  const INPUT_METHOD_KEY = 229;
  let latestTaken = 0;
  let keysTaken = 0;
  let inputMethodSeen = false;
  let keyWaiters = [];
  window.addEventListener(
    'keydown',
    (event) => {
      latestTaken = Math.max(latestTaken, performance.timeOrigin + event.timeStamp);
      keysTaken++;
      inputMethodSeen ||= event.keyCode === INPUT_METHOD_KEY;
      keyWaiters = keyWaiters.filter((waiter) => !waiter());
    },
    true,
  );
  const waitForKeys = (pressedAt, presses) =>
    new Promise((resolve) => {
      let stall = 0;
      const stalled = () => {
        keyWaiters = keyWaiters.filter((waiter) => waiter !== took);
        resolve();
      };
      // Answers whether the wait is over.
      const took = () => {
        clearTimeout(stall);
        if (latestTaken >= pressedAt - SAME_PRESS_MS && (inputMethodSeen || keysTaken >= presses)) {
          resolve();
          return true;
        }
        stall = setTimeout(stalled, STALLED_MS);
        return false;
      };
      if (!took()) keyWaiters.push(took);
    });
  Object.defineProperty(bridge, '__keysTaken', { value: waitForKeys });
  Object.defineProperty(bridge, '__emit', { value: emit });
  Object.defineProperty(bridge, '__deliver', { value: deliver });
  Object.defineProperty(window, '__scrivlane', { value: Object.freeze(bridge) });
})();
