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
  // hands the page one at a time; the native side waits here until the page has taken the latest key
  // pressed before it, known by its time: each keydown carries the window system's time of its press.
  // An input method may swallow a press, or answer it late with events of its own: once no key has
  // come for SETTLE_MS, a round trip through the window's main thread, where WebKit keeps the keys it
  // has not handed on yet, tells whether one is still queued (it comes before the answer). Keys
  // pressed after the command end the wait at once; they are not waited for.
  const SETTLE_MS = 200;
  const SAME_PRESS_MS = 3; // the clocks' conversions and rounding on the way
  let latestTaken = 0;
  let keysTaken = 0;
  let lastTakenAt = 0;
  let keyWaiters = [];
  window.addEventListener(
    'keydown',
    (event) => {
      latestTaken = Math.max(latestTaken, performance.timeOrigin + event.timeStamp);
      keysTaken++;
      lastTakenAt = performance.now();
      keyWaiters = keyWaiters.filter((reached) => !reached());
    },
    true,
  );
  // Any quick command of the window's own does for the round trip.
  const roundTrip = () => handlers.scrivlane.postMessage(['window_caret_blink', '{}']).catch(() => undefined);
  const waitForKeys = (pressedAt) =>
    new Promise((resolve) => {
      const asked = performance.now();
      let settled = false;
      const done = () => {
        if (settled) return true;
        settled = true;
        keyWaiters = keyWaiters.filter((waiter) => waiter !== reached);
        resolve();
        return true;
      };
      const reached = () => latestTaken >= pressedAt - SAME_PRESS_MS && done();
      const settle = async () => {
        if (settled) return;
        const quietFor = performance.now() - Math.max(asked, lastTakenAt);
        if (quietFor < SETTLE_MS) {
          setTimeout(settle, SETTLE_MS - quietFor);
          return;
        }
        const before = keysTaken;
        await roundTrip();
        if (keysTaken === before) done();
        else setTimeout(settle, SETTLE_MS);
      };
      if (reached()) return;
      keyWaiters.push(reached);
      setTimeout(settle, SETTLE_MS);
    });
  Object.defineProperty(bridge, '__keysTaken', { value: waitForKeys });
  Object.defineProperty(bridge, '__emit', { value: emit });
  Object.defineProperty(bridge, '__deliver', { value: deliver });
  Object.defineProperty(window, '__scrivlane', { value: Object.freeze(bridge) });
})();
