import type { Scheme } from './types';

let lastLightCss = '';

/** The light code theme last put into the page ("" before any document opened); exports use it. */
export const lightSchemeCss = (): string => lastLightCss;

/** Puts the code themes of the snapshot into the page, replacing earlier ones. */
export function injectSchemeCss(dark: string, light: string): void {
  lastLightCss = light;
  document.querySelectorAll('style[data-scheme]').forEach((el) => el.remove());
  for (const [scheme, css] of [['dark', dark], ['light', light]] as const) {
    const el = document.createElement('style');
    el.dataset.scheme = scheme;
    el.textContent = css;
    document.head.append(el);
  }
}

export function applyScheme(scheme: Scheme): void {
  document.querySelectorAll<HTMLStyleElement>('style[data-scheme]').forEach((el) => {
    const sheet = el.sheet;
    const off = el.dataset.scheme !== scheme;
    if (sheet) sheet.disabled = off;
    el.media = off ? 'not all' : 'all';
  });
  document.documentElement.dataset.theme = scheme;
}
