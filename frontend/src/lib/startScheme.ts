// The page's light or dark, put by its first script: a dark window never shows a light page while the
// page's code loads. The title bar follows once the page is mounted: the toolkit's theme change, made
// this early, was measured slowing the start.
import { loadPref } from './storage';
import type { Scheme, SchemePref } from './types';

const systemDark = () => typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;

/** The scheme a preference shows: the desktop's when it follows the system. */
export const schemeFor = (pref: SchemePref): Scheme => (pref === 'system' ? (systemDark() ? 'dark' : 'light') : pref);

export function applyScheme(scheme: Scheme): void {
  document.documentElement.dataset.theme = scheme;
}

/** Puts the stored preference's scheme on the page at once, as the page will. */
export function putSchemeAtStart(): void {
  applyScheme(schemeFor(loadPref<SchemePref>('schemePref', 'light')));
}
