import katex from 'katex';
import './mathStyle';
import { TYPESET_OPTIONS, keepForm, keptForm } from './mathForms';
import { formElement, placeMath } from './mathPlace';

/** A formula's HTML: the form typeset before (in this session or kept from the last start), else KaTeX's. */
export function typesetHtml(tex: string, display: boolean): string {
  let html = keptForm(tex, display);
  if (html === undefined) {
    // KaTeX escapes the formula's text itself; `trust` stays off so no formula makes links or scripts.
    html = katex.renderToString(tex, { displayMode: display, ...TYPESET_OPTIONS });
    keepForm(tex, display, html);
  }
  return html;
}

const renderTex = (tex: string, display: boolean): HTMLElement => formElement(typesetHtml(tex, display));

/** Typesets the formulas of one preview block (see `placeMath`). */
export function renderMath(root: HTMLElement, source?: string): void {
  placeMath(root, source, renderTex);
}
