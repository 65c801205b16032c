// What the assistant can do, and the prompt each action sends.

export type AiActionId = 'polish' | 'continue' | 'summarize' | 'translate' | 'outline' | 'brainstorm';

/** How an accepted result enters the document: in place of the selection, after it, or as a block of its own. */
export type ApplyMode = 'replace' | 'after' | 'block';

export interface AiAction {
  id: AiActionId;
  label: string;
  needsSelection: boolean;
  hint: string;
  instruction: (topic: string) => string;
  /** A result may be much longer than the selection without counting as runaway. */
  mayGrow: boolean;
  apply: ApplyMode;
}

export const AI_ACTIONS: readonly AiAction[] = [
  {
    id: 'polish',
    label: '润色',
    needsSelection: true,
    hint: '把选中的段落改得更通顺、得体',
    instruction: () => '请润色下面这段选中文字，使其更通顺、得体，保留原意与文风。',
    mayGrow: false,
    apply: 'replace',
  },
  {
    id: 'continue',
    label: '续写',
    needsSelection: true,
    hint: '顺着选中内容往下写一段',
    instruction: () => '请顺着下面这段选中文字的语境，续写一段连贯、自然的内容。',
    mayGrow: true,
    apply: 'after',
  },
  {
    id: 'summarize',
    label: '摘要',
    needsSelection: true,
    hint: '提炼选中内容的要点',
    instruction: () => '请提炼下面这段选中文字的要点，用简洁的条目呈现。',
    mayGrow: false,
    apply: 'replace',
  },
  {
    id: 'translate',
    label: '翻译',
    needsSelection: true,
    hint: '把选中内容译成英文',
    instruction: () => '请把下面这段选中文字翻译成英文，保留 markdown 语义。',
    mayGrow: false,
    apply: 'replace',
  },
  {
    id: 'outline',
    label: '从零起稿',
    needsSelection: false,
    hint: '给一个主题/场景，生成大纲与方向',
    instruction: (topic) => `请围绕主题「${topic}」生成一份大纲与方向，用 markdown 标题结构。`,
    mayGrow: true,
    apply: 'block',
  },
  {
    id: 'brainstorm',
    label: '头脑风暴',
    needsSelection: false,
    hint: '围绕主题发散思路与角度',
    instruction: (topic) => `请围绕主题「${topic}」发散思路，给出多个切入角度与小标题。`,
    mayGrow: true,
    apply: 'block',
  },
];

export function actionOf(id: AiActionId): AiAction {
  return AI_ACTIONS.find((a) => a.id === id)!;
}

export const topicOrDefault = (topic: string) => (topic === '' ? '这个主题' : topic);

export const SYSTEM_PROMPT = [
  '你是 scrivlane 的 AI 编辑助手，一个克制、尊重原文的协作者。',
  '硬规则：',
  '1. 只改用户选中的片段，绝不触碰未选中的部分，绝不重写整篇。',
  '2. 保持原文的文风、语气与 markdown 语义（标题/列表/强调等原样保留）。',
  '3. 中文使用中文标点；输出长度与选区成比例，不要大幅膨胀（超过 3 倍视为失控）。',
  '4. 不要使用代码块 ``` 包裹你的结果，直接返回可替换选区的纯文本 / markdown。',
  '5. 不要复述整段原文作为开场，直接给改动后的内容。',
].join('\n');

const CONSTRAINT =
  '约束：只输出处理后的片段本身，不要任何解释、前缀或 ``` 代码块包裹；严格保留原 Markdown 语法（标题/列表/强调/代码等）。';

export interface AiRequest {
  action: AiActionId;
  selection: string;
  custom: string;
}

export interface ChatMessages {
  system: string;
  user: string;
}

export function buildMessages(req: AiRequest): ChatMessages {
  const action = actionOf(req.action);
  if (!action.needsSelection) {
    const topic = req.custom === '' ? '（未填写，请自行发挥）' : req.custom;
    return { system: SYSTEM_PROMPT, user: `${action.instruction(topicOrDefault(req.custom))}\n\n主题 / 场景：${topic}\n${CONSTRAINT}` };
  }
  return { system: SYSTEM_PROMPT, user: `${action.instruction('')}\n${CONSTRAINT}\n\n选中内容：\n${req.selection}` };
}

export const codePoints = (s: string) => [...s].length;

/** A result more than three times the selection's length is refused, except for actions that may grow. */
export function grewTooMuch(action: AiActionId, selection: string, draft: string): boolean {
  const s = codePoints(selection);
  return s > 0 && !actionOf(action).mayGrow && codePoints(draft) > 3 * s;
}
