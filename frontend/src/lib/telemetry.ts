// The page's usage reports and the switch that stops them. The native side throttles each event
// name to one report a minute; it hears the switch too, so its own "close" at quit obeys it.
import * as native from './bridge';
import { storageGet, storageSet } from './storage';

export const STATS_KEY = 'scrivlane-anon-stats';
export const HEARTBEAT_MS = 300_000;

/** On unless the user switched it off; a store that cannot be read counts as on. */
export function statsEnabled(): boolean {
  return storageGet(STATS_KEY) !== '0';
}

export function setStatsEnabled(on: boolean): void {
  storageSet(STATS_KEY, on ? '1' : '0');
  tellNative(on);
}

const tellNative = (on: boolean) => void native.reportConsent(on).catch(() => undefined);

let started = false;

/**
 * Reports "launch" now, "heartbeat" every five minutes and "close" when the page unloads, each
 * only while statistics are on at that moment. With statistics off at the start nothing is sent
 * until the page is loaded again. Only the first call in a page does anything.
 */
export function startTelemetry(): void {
  if (started) return;
  started = true;
  tellNative(statsEnabled());
  if (!statsEnabled()) return;
  const report = (event: string, version: string) => {
    if (statsEnabled()) native.reportEvent(event, version).catch(() => undefined);
  };
  void native
    .appVersion()
    .then((version) => {
      report('launch', version);
      setInterval(() => report('heartbeat', version), HEARTBEAT_MS);
      window.addEventListener('pagehide', () => report('close', version));
    })
    .catch(() => undefined);
}
