// Where an accepted result may go. It goes only into the document it was made for, and only
// over the very text it was made from; when that text changed meanwhile, the user is asked
// and the result can go in as a block of its own. Nothing else in the document is overwritten.
import type { ApplyMode } from './actions';

/** The document and text a generation was made for, frozen when it started. */
export interface ApplyTarget {
  doc: unknown;
  from: number;
  to: number;
  selection: string;
}

/** The editor as it is at the moment of applying. */
export interface EditorNow {
  doc: unknown;
  text: string;
  readOnly: boolean;
}

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

export type ApplyPlan =
  | { kind: 'nothing' }
  | { kind: 'refuse'; message: string }
  | { kind: 'apply'; change: TextChange }
  | { kind: 'ask'; message: string; block: TextChange };

export const MSG_READ_ONLY = '文档只读，AI 结果未应用';
export const MSG_NO_DOC = '没有打开的文档，AI 结果未应用';
export const MSG_OTHER_DOC = 'AI 结果属于另一篇文档，请回到原文档后再应用';
export const MSG_DOC_CHANGED = 'AI 生成期间文档已变更，请重新选择后重试';
export const MSG_SELECTION_CHANGED = 'AI 生成期间选区内容已变更，请重新选择后重试';

/** The result as a paragraph of its own after the paragraph that holds `at`. */
export function blockAfter(text: string, at: number, result: string): TextChange {
  const gap = text.indexOf('\n\n', Math.min(at, text.length));
  if (gap >= 0) return { from: gap, to: gap, insert: '\n\n' + result.trim() };
  const lead = text === '' ? '' : text.endsWith('\n\n') ? '' : text.endsWith('\n') ? '\n' : '\n\n';
  return { from: text.length, to: text.length, insert: lead + result.trim() + '\n' };
}

export function planApply(draft: string, mode: ApplyMode, target: ApplyTarget | null, now: EditorNow | null): ApplyPlan {
  if (draft === '') return { kind: 'nothing' };
  if (now === null || target === null) return { kind: 'refuse', message: MSG_NO_DOC };
  if (now.doc !== target.doc) return { kind: 'refuse', message: MSG_OTHER_DOC };
  if (now.readOnly) return { kind: 'refuse', message: MSG_READ_ONLY };
  if (target.to > now.text.length) return { kind: 'ask', message: MSG_DOC_CHANGED, block: blockAfter(now.text, now.text.length, draft) };
  if (now.text.slice(target.from, target.to) !== target.selection) {
    return { kind: 'ask', message: MSG_SELECTION_CHANGED, block: blockAfter(now.text, target.to, draft) };
  }
  switch (mode) {
    case 'replace':
      return { kind: 'apply', change: { from: target.from, to: target.to, insert: draft } };
    case 'after':
      return { kind: 'apply', change: { from: target.to, to: target.to, insert: draft } };
    case 'block':
      return { kind: 'apply', change: blockAfter(now.text, target.to, draft) };
  }
}
