// What an export takes from the live preview: each block's drawn HTML (math typeset, workspace
// images inlined) and one style sheet that makes those blocks look as they do in the preview,
// with the math fonts inlined so the file reads offline.
import { inlineWorkspaceImages } from '../images';
import { codeTone, isDarkStyle } from '../styles';

/** The class KaTeX puts on each formula's root, and the prefix of its font families. */
const MATH_ROOT = 'katex';
const MATH_FONT_PREFIX = 'KaTeX_';
/** A collected style shorter than this means the page's sheets were unreadable or nearly empty. */
const MIN_STYLE_LENGTH = 4000;
const MAX_MATH_ELEMENTS = 4000;

export interface ExportBlock {
  html: string;
}

export const NOT_READY = '预览尚未就绪，稍后再试';

export function collectBlocks(article: Element | null): ExportBlock[] {
  if (!article) return [];
  return [...article.querySelectorAll('.md-block')].map((el) => ({ html: el.innerHTML }));
}

/**
 * Reads what the page looks like in the light scheme, whatever the window shows: an exported page
 * is always light. The scheme is put back before anything is painted.
 */
export function asLight<T>(read: () => T): T {
  const root = document.documentElement;
  const scheme = root.dataset.theme;
  if (scheme === 'light') return read();
  root.dataset.theme = 'light';
  try {
    return read();
  } finally {
    if (scheme === undefined) delete root.dataset.theme;
    else root.dataset.theme = scheme;
  }
}

/**
 * The code theme goes with the background the code is drawn on: the preview style's in the light
 * scheme, and in slides always the dark one of their code blocks.
 */
export async function collectExport(styleId: string, codeTheme: (tone: 'light' | 'dark') => string): Promise<{ pageCss: string; blocks: ExportBlock[] }> {
  const article = document.querySelector<HTMLElement>('article.measure');
  const drawn = collectBlocks(article);
  if (drawn.length === 0) throw new Error(NOT_READY);
  const blocks = (await inlineWorkspaceImages(drawn.map((b) => b.html))).map((html) => ({ html }));
  const tone = styleId === '' ? 'dark' : codeTone(styleId, 'light');
  const pageCss = `${await collectPageCss(styleId, codeTheme(tone))}\n${await collectMathCss(article)}`;
  return { pageCss, blocks };
}

/** Splits a selector list at the commas outside strings, brackets and parentheses. */
export function splitSelectors(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quote = '';
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '(' || c === '[') {
      depth++;
    } else if (c === ')' || c === ']') {
      depth--;
    } else if (c === ',' && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(text.slice(start).trim());
  if (parts[parts.length - 1] === '') parts.pop();
  return parts;
}

const ALLOWED_CLASSES = new Set(['measure', 'footnotes', 'footnote-ref', 'footnote-backref', 'blk']);

/** Whether a selector styles document content (kept) or the application around it (dropped). */
export function selectorVerdict(selector: string, styleId: string): 'keep' | 'drop' {
  const t = selector.trim();
  if (
    t === '' ||
    /\[\s*data-theme\s*=\s*["']?dark/i.test(t) ||
    /#\w/.test(t) ||
    /::-?[a-z-]*scrollbar/.test(t) ||
    /(?:^|[\s>+~])(?:html|body)$/i.test(t)
  ) {
    return 'drop';
  }
  for (const match of t.matchAll(/\.[^\s,>+~(){}[\]"':|.]+/g)) {
    const name = match[0].slice(1);
    if (ALLOWED_CLASSES.has(name) || name.startsWith('tok-')) continue;
    const style = /^pv-([a-z0-9-]+)$/.exec(name);
    if (style && style[1] === styleId) continue;
    return 'drop';
  }
  return 'keep';
}

function filterRules(rules: CSSRuleList, styleId: string, out: string[]): void {
  for (const rule of rules) {
    if (rule instanceof CSSStyleRule) {
      const all = splitSelectors(rule.selectorText);
      const kept = all.filter((s) => selectorVerdict(s, styleId) === 'keep');
      if (kept.length === all.length) out.push(rule.cssText);
      else if (kept.length > 0) out.push(`${kept.join(',')}{${rule.style.cssText}}`);
    } else if (rule instanceof CSSMediaRule || rule instanceof CSSSupportsRule || rule instanceof CSSLayerBlockRule) {
      const inner: string[] = [];
      filterRules(rule.cssRules, styleId, inner);
      if (inner.length === 0) continue;
      const prelude =
        rule instanceof CSSMediaRule
          ? `@media ${rule.media.mediaText}`
          : rule instanceof CSSSupportsRule
            ? `@supports ${rule.conditionText}`
            : `@layer ${rule.name}`;
      out.push(`${prelude}{${inner.join('')}}`);
    }
  }
}

function readableRules(sheet: CSSStyleSheet): CSSRuleList | null {
  try {
    return sheet.cssRules;
  } catch {
    return null; // a cross-origin sheet
  }
}

/** The page's own rules that style document content, without the code-theme sheets. */
function filteredAppStyle(styleId: string): string {
  const out: string[] = [];
  const codeThemes = new Set([...document.querySelectorAll<HTMLStyleElement>('style[data-scheme]')].map((el) => el.sheet));
  for (const sheet of document.styleSheets) {
    if (sheet.disabled || codeThemes.has(sheet)) continue;
    const rules = readableRules(sheet);
    if (rules) filterRules(rules, styleId, out);
  }
  return out.join('\n');
}

export function isNearWhite(color: string): boolean {
  const numbers = color.match(/\d+(?:\.\d+)?/g);
  return numbers !== null && numbers.length >= 3 && numbers.slice(0, 3).every((n) => Number(n) >= 250);
}

const clear = (colour: string) => colour === '' || colour === 'transparent' || /^rgba\(.*,\s*0\)$/.test(colour);

/**
 * The colour really under an element's text: its own background, else the first one of an element
 * around it; a gradient counts by its first colour.
 */
function colourUnder(el: Element | null): string {
  for (let at = el; at; at = at.parentElement) {
    const computed = getComputedStyle(at);
    const stop = /rgba?\([^)]*\)/.exec(computed.backgroundImage ?? '')?.[0];
    if (stop) return stop;
    if (!clear(computed.backgroundColor)) return computed.backgroundColor;
  }
  return '';
}

/** The colours the page's theme variables have now, for content rules that read them. */
const THEME_VARIABLES = ['--bg', '--fg', '--muted', '--line', '--panel', '--link'];

/** A page that is not white takes the preview's colours: behind the article, and its theme's variables. */
function pageColours(styleId: string): string {
  const article = document.querySelector('article.measure');
  if (!article || styleId === '') return '';
  const bg = colourUnder(article);
  if (!bg || isNearWhite(bg)) return '';
  const computed = getComputedStyle(article);
  const fg = computed.color;
  // As the article has them: a style's own page sets some for its background.
  const variables = THEME_VARIABLES.map((name) => [name, computed.getPropertyValue(name).trim()]).filter(([, v]) => v !== '');
  return `body{background:${bg};${fg ? `color:${fg};` : ''}}\n:root{${variables.map(([n, v]) => `${n}:${v};`).join('')}}\n`;
}

function textSize(): string {
  const v = getComputedStyle(document.documentElement).getPropertyValue('--text-fs').trim();
  return /^\d{1,3}(\.\d+)?px$/.test(v) ? `:root{--text-fs:${v}}` : '';
}

export async function collectPageCss(styleId: string, codeCss: string): Promise<string> {
  let css: string;
  try {
    css = [filteredAppStyle(styleId), codeCss, asLight(() => pageColours(styleId)), textSize()].join('\n');
  } catch {
    css = ['', codeCss, '', ''].join('\n');
  }
  if (css.length < MIN_STYLE_LENGTH) {
    const { default: previewStyles } = await import('./previewStylesText');
    // The exported article carries its style's class only: the dark page's rule is aimed at that.
    const styles = isDarkStyle(styleId) ? previewStyles.replaceAll('.measure.dark-page', `.measure.pv-${styleId}`) : previewStyles;
    css = `${styles}\n${css}`;
  }
  return css;
}

function unquote(name: string): string {
  return name.trim().replace(/^["']/, '').replace(/["']$/, '');
}

export function usedMathFamilies(article: Element): Set<string> {
  const used = new Set<string>();
  const elements = article.querySelectorAll(`.${MATH_ROOT}, .${MATH_ROOT} *`);
  const n = Math.min(elements.length, MAX_MATH_ELEMENTS);
  for (let i = 0; i < n; i++) {
    for (const name of getComputedStyle(elements[i]).fontFamily.split(',')) {
      const family = unquote(name);
      if (family.startsWith(MATH_FONT_PREFIX)) used.add(family);
    }
  }
  return used;
}

export async function fontFaceToDataUrl(url: string): Promise<string> {
  try {
    const response = await fetch(new URL(url, location.href));
    if (!response.ok) return '';
    const bytes = new Uint8Array(await response.arrayBuffer());
    let binary = '';
    for (let at = 0; at < bytes.length; at += 32768) binary += String.fromCharCode(...bytes.subarray(at, at + 32768));
    return `url("data:font/woff2;base64,${btoa(binary)}") format("woff2")`;
  } catch {
    return '';
  }
}

function mathFontSheet(): CSSRuleList | null {
  for (const sheet of document.styleSheets) {
    const rules = readableRules(sheet);
    if (!rules) continue;
    for (const rule of rules) {
      if (rule instanceof CSSFontFaceRule && rule.style.getPropertyValue('font-family').includes(MATH_FONT_PREFIX)) return rules;
    }
  }
  return null;
}

/** The math fonts the document uses, inlined, and the math style rules. */
export async function collectMathCss(article: Element | null): Promise<string> {
  if (!article || !article.querySelector(`.${MATH_ROOT}`)) return '';
  const rules = mathFontSheet();
  if (!rules) return '';
  const faces: { family: string; url: string; text: string }[] = [];
  const styles: string[] = [];
  for (const rule of rules) {
    if (rule instanceof CSSFontFaceRule) {
      const family = unquote(rule.style.getPropertyValue('font-family'));
      const url = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))\s*\)/.exec(rule.style.getPropertyValue('src'));
      const href = url ? (url[1] ?? url[2] ?? url[3] ?? '') : '';
      if (family.startsWith(MATH_FONT_PREFIX) && /\.woff2(\?.*)?$/i.test(href)) faces.push({ family, url: href, text: rule.cssText });
    } else if (rule instanceof CSSStyleRule && rule.selectorText.includes(`.${MATH_ROOT}`)) {
      // The math rules only: this sheet also holds the application's own, which pin the page
      // (html and body without scrolling) and would stop the exported page from scrolling.
      styles.push(rule.cssText);
    }
  }
  const used = usedMathFamilies(article);
  let out = '';
  for (const face of faces) {
    if (!used.has(face.family)) continue;
    const data = await fontFaceToDataUrl(face.url);
    if (data) out += face.text.replace(/src:[^;}]*/, `src:${data}`);
  }
  return `${out}\n${styles.join('\n')}`;
}

export function formatExportSize(bytes: number): string {
  const kb = bytes / 1024;
  return kb < 1024 ? `${Math.round(kb)} KB` : `${(kb / 1024).toFixed(1)} MB`;
}
