// The format commands as the editor runs them (one undo step each), their keys, and the
// buttons of the format tools.
import { isolateHistory } from '@codemirror/commands';
import type { EditorView, KeyBinding } from '@codemirror/view';
import { keyLabel } from '../keys';
import {
  CODE_BLOCK,
  RULE_BLOCK,
  TABLE_BLOCK,
  cycleHeading,
  insertBlock,
  insertImage,
  insertLink,
  toggleLinePrefix,
  toggleNumberedList,
  toggleWrap,
  type FormatCommand,
} from './commands';

/**
 * Runs a command as one change of its own: the history never joins it with typing before or
 * after, so one undo takes back exactly the command. False when it did nothing (read-only).
 */
export function runFormat(view: EditorView, command: FormatCommand): boolean {
  const spec = command(view.state);
  if (!spec) return false;
  view.dispatch({ ...spec, userEvent: 'input.format', annotations: isolateHistory.of('full'), scrollIntoView: true });
  return true;
}

export interface FormatTool {
  id: string;
  name: string;
  command: FormatCommand;
  /** Shown on the button when the tool is a glyph rather than an icon. */
  glyph: string;
  key?: string;
  /** An SVG path (16 × 16) drawn in place of the glyph where fonts may lack one. */
  icon?: string;
}

const tool = (id: string, name: string, command: FormatCommand, glyph: string, key?: string, icon?: string): FormatTool => ({ id, name, command, glyph, key, icon });

export const LINK_ICON = 'M6.5 9.5l3-3M7 4.5l1.2-1.2a2.6 2.6 0 013.6 3.6L10.5 8M9 11.5l-1.2 1.2a2.6 2.6 0 01-3.6-3.6L5.5 8';
export const PIN_ICON = 'M9.5 2.5l4 4-2 1-2.5 2.5.5 3-1 1-2.5-2.5-3.5 3.5M5.5 10.5L3 8l1-1 3 .5L9.5 5z';

export const TOOLS = {
  heading: tool('heading', '标题', cycleHeading, 'H'),
  bold: tool('bold', '加粗', toggleWrap('**'), 'B', 'Mod-b'),
  italic: tool('italic', '斜体', toggleWrap('*'), 'I', 'Mod-i'),
  strike: tool('strike', '删除线', toggleWrap('~~'), 'S'),
  code: tool('code', '行内代码', toggleWrap('`'), '</>'),
  bullets: tool('bullets', '无序列表', toggleLinePrefix('- '), '•'),
  numbers: tool('numbers', '有序列表', toggleNumberedList, '1.'),
  tasks: tool('tasks', '任务列表', toggleLinePrefix('- [ ] '), '☐'),
  quote: tool('quote', '引用', toggleLinePrefix('> '), '❝'),
  link: tool('link', '插入链接', insertLink, '', 'Mod-Shift-k', LINK_ICON),
  image: tool('image', '插入图片', insertImage, '▣'),
  codeBlock: tool('codeBlock', '插入代码块', insertBlock(CODE_BLOCK), '{}'),
  table: tool('table', '插入表格', insertBlock(TABLE_BLOCK), '▦'),
  rule: tool('rule', '插入分割线', insertBlock(RULE_BLOCK), '—'),
};

/** The stack's three groups: inline, lists, insert. */
export const STACK_GROUPS: FormatTool[][] = [
  [TOOLS.heading, TOOLS.bold, TOOLS.italic, TOOLS.strike, TOOLS.code],
  [TOOLS.bullets, TOOLS.numbers, TOOLS.tasks, TOOLS.quote],
  [TOOLS.link, TOOLS.image, TOOLS.codeBlock, TOOLS.table, TOOLS.rule],
];

export const BUBBLE_TOOLS: FormatTool[] = [TOOLS.heading, TOOLS.bold, TOOLS.italic, TOOLS.strike, TOOLS.code, TOOLS.quote, TOOLS.bullets, TOOLS.link];
export const BUBBLE_MORE: FormatTool[] = [TOOLS.numbers, TOOLS.tasks, TOOLS.image, TOOLS.codeBlock, TOOLS.table, TOOLS.rule];

/** A tool's title: its name and, when it has one, its key. */
export const toolTitle = (t: FormatTool) => (t.key ? `${t.name} ${keyLabel(t.key)}` : t.name);

/** Consulted before the standard bindings, which use the same keys for other things. */
export const formatKeymap: KeyBinding[] = [TOOLS.bold, TOOLS.italic, TOOLS.link].map((t) => ({
  key: t.key,
  run: (v: EditorView) => (runFormat(v, t.command), true),
}));

/**
 * Where the bubble or the key hint goes, relative to the pane: centred on the selection's start,
 * kept `margin` px from both pane edges, or more when the tool drawn is wider than twice that (the
 * key hint's words on Linux), so none of it is cut at an edge; 46 px above the selection when that
 * leaves room, else 10 px below it. Null while nothing is selected.
 */
export function bubblePlace(
  sel: { empty: boolean; left: number; top: number; bottom: number },
  paneWidth: number,
  moreOpen: boolean,
  toolWidth = 0,
): { x: number; y: number } | null {
  if (sel.empty) return null;
  const margin = Math.max(moreOpen ? 225 : 140, toolWidth / 2 + 6);
  const x = paneWidth <= 2 * margin ? paneWidth / 2 : Math.min(paneWidth - margin, Math.max(margin, sel.left));
  const above = sel.top - 46;
  return { x, y: above > 6 ? above : sel.bottom + 10 };
}
