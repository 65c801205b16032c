// Local storage: every access tolerates a missing or refusing store.

const PREFIX = 'scrivlane-';
const LEGACY_PREFIX = 'mirewisp-';

export function storageGet(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function storageSet(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    /* a full or disabled store only loses the preference */
  }
}

export function storageRemove(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    /* as above */
  }
}

/** Moves keys of the earlier prefix over; a value already under the new key wins. */
export function migrateLegacyKeys(): void {
  try {
    const old: string[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k !== null && k.startsWith(LEGACY_PREFIX)) old.push(k);
    }
    for (const k of old) {
      const value = localStorage.getItem(k);
      const target = PREFIX + k.slice(LEGACY_PREFIX.length);
      const current = localStorage.getItem(target);
      if (value !== null && (current === null || current === '')) localStorage.setItem(target, value);
      localStorage.removeItem(k);
    }
  } catch {
    /* stop silently */
  }
}

export function loadPref<T>(name: string, fallback: T): T {
  const raw = storageGet(PREFIX + name);
  if (raw === null) return fallback;
  try {
    return JSON.parse(raw) as T;
  } catch {
    return fallback;
  }
}

export function savePref(name: string, value: unknown): void {
  storageSet(PREFIX + name, JSON.stringify(value));
}

/** A panel width stored as plain decimal text, kept within its limits. */
export function loadWidth(name: string, fallback: number, min: number, max: number): number {
  const raw = storageGet(PREFIX + name);
  if (raw === null || raw.trim() === '') return fallback;
  const n = Number(raw);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, n));
}

export function saveWidth(name: string, width: number): void {
  storageSet(PREFIX + name, String(width));
}

/** A switch stored as "1" or "0"; null when absent or anything else. */
export function loadFlag(name: string): boolean | null {
  const raw = storageGet(PREFIX + name);
  return raw === '1' ? true : raw === '0' ? false : null;
}

export function saveFlag(name: string, on: boolean): void {
  storageSet(PREFIX + name, on ? '1' : '0');
}

export const LAST_KEY = PREFIX + 'last';
/** Whether the last document's first blocks held a formula (a flag name, see `loadFlag`). */
export const LAST_HELD_MATH = 'last-held-math';
