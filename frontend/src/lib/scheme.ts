import type { Scheme } from './types';
import { splitSelectors } from './export/collect';

const themes: Record<Scheme, string> = { dark: '', light: '' };

/** A code theme as the snapshot gave it ("" before any document opened); exports take one whole. */
export const codeThemeCss = (tone: Scheme): string => themes[tone];

/**
 * Puts the code themes of the snapshot into the page, replacing earlier ones. Both stay on, each
 * scoped to the code that sits on its kind of background (`data-code` on the article): a light
 * preview style shows light code in the dark scheme too, and a dark one dark code in the light.
 * `:where` keeps the scope from outweighing a preview style's own code background.
 */
export function injectSchemeCss(dark: string, light: string): void {
  themes.dark = dark;
  themes.light = light;
  document.querySelectorAll('style[data-scheme]').forEach((el) => el.remove());
  for (const [scheme, css] of [['dark', dark], ['light', light]] as const) {
    const el = document.createElement('style');
    el.dataset.scheme = scheme;
    el.textContent = css;
    document.head.append(el);
    for (const rule of el.sheet?.cssRules ?? []) {
      if (rule instanceof CSSStyleRule) {
        rule.selectorText = splitSelectors(rule.selectorText).map((s) => `:where([data-code='${scheme}']) ${s}`).join(', ');
      }
    }
  }
}
