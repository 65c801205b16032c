// The assistant's pure rules: where requests go, what they carry, how streamed answers are
// read, and where an accepted result may land.
import { describe, expect, it, test } from 'vitest';
import { buildMessages, grewTooMuch, SYSTEM_PROMPT, type AiActionId } from '../src/lib/ai/actions';
import { blockAfter, MSG_DOC_CHANGED, MSG_NO_DOC, MSG_OTHER_DOC, MSG_READ_ONLY, MSG_SELECTION_CHANGED, planApply, type ApplyPlan } from '../src/lib/ai/apply';
import { endpointFor, type ProviderConfig } from '../src/lib/ai/providers';
import { buildRequest, LOCAL_PLACEHOLDER_KEY } from '../src/lib/ai/request';
import { CUT_MESSAGE, feed, finish, httpFailure, newStreamState, type StreamProtocol } from '../src/lib/ai/stream';
import { CAPTURED, PIECES, RESULT } from './mockProvider.mjs';

describe('endpointFor', () => {
  test.each([
    ['anthropic', '', 'https://api.anthropic.com/v1/messages'],
    ['openai', 'ignored', 'https://api.openai.com/v1/chat/completions'],
    ['openrouter', '', 'https://openrouter.ai/api/v1/chat/completions'],
    ['openai_compat', '  https://api.deepseek.com  ', 'https://api.deepseek.com/v1/chat/completions'],
    ['openai_compat', 'https://api.deepseek.com///', 'https://api.deepseek.com/v1/chat/completions'],
    ['openai_compat', 'https://x.test/v1/chat/completions/', 'https://x.test/v1/chat/completions'],
    ['openai_compat', 'https://x.test/compatible-mode/v1/Chat/Completions', 'https://x.test/compatible-mode/v1/Chat/Completions'],
    ['openai_compat', 'https://x.test/chat/completionsX', 'https://x.test/chat/completionsX/v1/chat/completions'],
    ['local', 'http://localhost:11434', 'http://localhost:11434/v1/chat/completions'],
    ['local', 'http://localhost:11434//', 'http://localhost:11434//v1/chat/completions'],
    ['local', ' http://127.0.0.1:8080/', ' http://127.0.0.1:8080/v1/chat/completions'],
  ] as const)('%s with %j', (provider, localBaseUrl, url) => {
    expect(endpointFor({ provider, localBaseUrl })).toBe(url);
  });
});

describe('request bodies', () => {
  const messages = { system: 'SYS', user: 'USER' };
  const cfg = (provider: ProviderConfig['provider'], apiKey = 'sk-1'): ProviderConfig => ({ provider, apiKey, model: 'm', localBaseUrl: 'http://127.0.0.1:9' });
  test.each([
    {
      name: 'messages protocol, streamed',
      cfg: cfg('anthropic'),
      opts: { stream: true },
      headers: { 'content-type': 'application/json', 'x-api-key': 'sk-1', 'anthropic-version': '2023-06-01', 'anthropic-dangerous-direct-browser-access': 'true' },
      body: '{"model":"m","max_tokens":1500,"system":"SYS","messages":[{"role":"user","content":"USER"}],"stream":true}',
    },
    {
      name: 'messages protocol, one-token check',
      cfg: cfg('anthropic'),
      opts: { stream: false, maxTokens: 1 },
      headers: { 'content-type': 'application/json', 'x-api-key': 'sk-1', 'anthropic-version': '2023-06-01', 'anthropic-dangerous-direct-browser-access': 'true' },
      body: '{"model":"m","max_tokens":1,"system":"SYS","messages":[{"role":"user","content":"USER"}],"stream":false}',
    },
    {
      name: 'chat completions, streamed, no limit',
      cfg: cfg('openrouter'),
      opts: { stream: true },
      headers: { 'content-type': 'application/json', authorization: 'Bearer sk-1' },
      body: '{"model":"m","stream":true,"messages":[{"role":"system","content":"SYS"},{"role":"user","content":"USER"}]}',
    },
    {
      name: 'chat completions, one-token check',
      cfg: cfg('openai'),
      opts: { stream: false, maxTokens: 1 },
      headers: { 'content-type': 'application/json', authorization: 'Bearer sk-1' },
      body: '{"model":"m","max_tokens":1,"stream":false,"messages":[{"role":"system","content":"SYS"},{"role":"user","content":"USER"}]}',
    },
    {
      name: 'local server without a key',
      cfg: cfg('local', ''),
      opts: { stream: true },
      headers: { 'content-type': 'application/json', authorization: 'Bearer ' + LOCAL_PLACEHOLDER_KEY },
      body: '{"model":"m","stream":true,"messages":[{"role":"system","content":"SYS"},{"role":"user","content":"USER"}]}',
    },
  ])('$name', ({ cfg, opts, headers, body }) => {
    const r = buildRequest(cfg, messages, opts);
    expect(r.headers).toEqual(headers);
    expect(r.body).toBe(body);
    expect(r.url).toBe(endpointFor(cfg));
  });

  test.each([
    ['polish', '一段话', '', '请润色下面这段选中文字，使其更通顺、得体，保留原意与文风。\n约束：只输出处理后的片段本身，不要任何解释、前缀或 ``` 代码块包裹；严格保留原 Markdown 语法（标题/列表/强调/代码等）。\n\n选中内容：\n一段话'],
    ['outline', 'unused', '发布会', '请围绕主题「发布会」生成一份大纲与方向，用 markdown 标题结构。\n\n主题 / 场景：发布会\n约束：只输出处理后的片段本身，不要任何解释、前缀或 ``` 代码块包裹；严格保留原 Markdown 语法（标题/列表/强调/代码等）。'],
    ['brainstorm', '', '', '请围绕主题「这个主题」发散思路，给出多个切入角度与小标题。\n\n主题 / 场景：（未填写，请自行发挥）\n约束：只输出处理后的片段本身，不要任何解释、前缀或 ``` 代码块包裹；严格保留原 Markdown 语法（标题/列表/强调/代码等）。'],
  ] as const)('the user message of %s', (action, selection, custom, user) => {
    expect(buildMessages({ action, selection, custom })).toEqual({ system: SYSTEM_PROMPT, user });
  });
  it('the system prompt is seven lines', () => expect(SYSTEM_PROMPT.split('\n')).toHaveLength(7));
});

/** Reads `chunks` as one body would arrive; the pieces, or the error the end raised. */
function read(protocol: StreamProtocol, chunks: Uint8Array[]): { pieces: string[]; error: string | null } {
  const state = newStreamState(protocol);
  const pieces: string[] = [];
  try {
    for (const c of chunks) {
      pieces.push(...feed(state, c));
      if (state.stopped || state.failure !== null) break;
    }
    finish(state);
    return { pieces, error: null };
  } catch (e) {
    return { pieces, error: (e as Error).message };
  }
}

const bytesOf = (text: string) => new TextEncoder().encode(text);

describe('stream parsing', () => {
  for (const protocol of ['messages', 'chat'] as const) {
    const whole = bytesOf(CAPTURED[protocol].join(''));
    it(`${protocol}: split at every byte boundary, the pieces are the same`, () => {
      for (let at = 0; at <= whole.length; at++) {
        const { pieces, error } = read(protocol, [whole.subarray(0, at), whole.subarray(at)]);
        expect(error, `split at ${at}`).toBeNull();
        expect(pieces, `split at ${at}`).toEqual(PIECES);
      }
    });
    it(`${protocol}: one byte at a time`, () => {
      const { pieces } = read(protocol, [...whole].map((b) => Uint8Array.of(b)));
      expect(pieces.join('')).toBe(RESULT);
    });
    it(`${protocol}: cut anywhere before its end is an error, never a result`, () => {
      // The messages protocol ends with its stop event; chat completions with the finish reason.
      const beforeEnd = bytesOf(CAPTURED[protocol].slice(0, protocol === 'messages' ? -1 : -2).join('')).length;
      for (let at = 0; at < beforeEnd; at++) {
        expect(read(protocol, [whole.subarray(0, at)]).error, `cut at ${at}`).toBe(CUT_MESSAGE);
      }
    });
  }

  test.each([
    { name: 'CRLF line ends', protocol: 'chat', text: CAPTURED.chat.join('').replaceAll('\n', '\r\n'), pieces: PIECES, error: null },
    { name: '[DONE] ends the stream though more follows', protocol: 'chat', text: CAPTURED.chat.join('') + 'data: {"choices":[{"delta":{"content":"more"}}]}\n\n', pieces: PIECES, error: null },
    { name: 'lines that do not parse are skipped', protocol: 'chat', text: 'data: {broken\n: keep-alive\n' + CAPTURED.chat.join(''), pieces: PIECES, error: null },
    { name: 'empty pieces are dropped', protocol: 'chat', text: 'data: {"choices":[{"delta":{"content":""}}]}\ndata: {"choices":[{"delta":{"content":"a"},"finish_reason":"stop"}]}\n', pieces: ['a'], error: null },
    { name: 'a finish reason without [DONE] completes', protocol: 'chat', text: 'data: {"choices":[{"delta":{"content":"a"},"finish_reason":"length"}]}\n', pieces: ['a'], error: null },
    { name: 'chat error record', protocol: 'chat', text: 'data: {"error":{"message":"rate limited","code":429}}\n', pieces: [], error: '模型返回错误：rate limited' },
    { name: 'messages error event', protocol: 'messages', text: CAPTURED.messages.slice(0, 4).join('') + 'event: error\ndata: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}\n\n', pieces: [PIECES[0]], error: '模型返回错误：Overloaded' },
    { name: 'messages: only text deltas give text', protocol: 'messages', text: 'data: {"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}}\ndata: {"type":"message_stop"}\n', pieces: [], error: null },
    { name: 'an unfinished last line is dropped', protocol: 'chat', text: 'data: {"choices":[{"delta":{"content":"a"},"finish_reason":"stop"}]}\ndata: {"choices":[{"delta":{"content":"b"}}]}', pieces: ['a'], error: null },
  ] as const)('$name', ({ protocol, text, pieces, error }) => {
    const result = read(protocol, [bytesOf(text)]);
    expect(result).toEqual({ pieces, error });
  });

  test.each([
    [401, '', '模型请求失败（HTTP 401）'],
    [500, 'oops', '模型请求失败（HTTP 500）：oops'],
    [429, '字'.repeat(250), '模型请求失败（HTTP 429）：' + '字'.repeat(200)],
  ])('status %i', (status, body, text) => expect(httpFailure(status, body)).toBe(text));
});

describe('apply rules', () => {
  const A = { id: 'A' };
  const B = { id: 'B' };
  const text = '第一段。\n\n要润色的句子。\n\n最后一段。';
  const from = text.indexOf('要');
  const to = from + '要润色的句子。'.length;
  const target = { doc: A, from, to, selection: '要润色的句子。' };
  const now = { doc: A, text, readOnly: false };
  const edit = (f: number, t: number, insert: string): ApplyPlan => ({ kind: 'apply', change: { from: f, to: t, insert } });
  test.each([
    { name: 'replace the selection it was made for', args: ['新句子。', 'replace', target, now], plan: edit(from, to, '新句子。') },
    { name: 'a continuation goes after the selection', args: ['续。', 'after', target, now], plan: edit(to, to, '续。') },
    { name: 'a block goes after the paragraph', args: ['# 大纲', 'block', { ...target, from: 2, to: 2, selection: '' }, now], plan: edit(4, 4, '\n\n# 大纲') },
    { name: 'an empty result does nothing', args: ['', 'replace', target, now], plan: { kind: 'nothing' } },
    { name: 'no document open', args: ['x', 'replace', target, null], plan: { kind: 'refuse', message: MSG_NO_DOC } },
    { name: 'nothing frozen', args: ['x', 'replace', null, now], plan: { kind: 'refuse', message: MSG_NO_DOC } },
    { name: 'another document is shown', args: ['x', 'replace', target, { ...now, doc: B }], plan: { kind: 'refuse', message: MSG_OTHER_DOC } },
    { name: 'a read-only document', args: ['x', 'replace', target, { ...now, readOnly: true }], plan: { kind: 'refuse', message: MSG_READ_ONLY } },
    {
      name: 'the selection was edited: ask, offer a block after its paragraph',
      args: ['x', 'replace', target, { ...now, text: text.replace('润色', '修改') }],
      plan: { kind: 'ask', message: MSG_SELECTION_CHANGED, block: { from: to, to, insert: '\n\nx' } },
    },
    {
      name: 'text typed before the selection shifts it: ask',
      args: ['x', 'replace', target, { ...now, text: '前' + text }],
      plan: { kind: 'ask', message: MSG_SELECTION_CHANGED, block: { from: to + 1, to: to + 1, insert: '\n\nx' } },
    },
    {
      name: 'the document shrank below the selection: ask, offer a block at the end',
      args: ['x', 'replace', target, { ...now, text: '短' }],
      plan: { kind: 'ask', message: MSG_DOC_CHANGED, block: { from: 1, to: 1, insert: '\n\nx\n' } },
    },
  ] as const)('$name', ({ args, plan }) => {
    expect(planApply(...(args as Parameters<typeof planApply>))).toEqual(plan);
  });

  test.each([
    ['', 0, 'x', { from: 0, to: 0, insert: 'x\n' }],
    ['a', 0, 'x', { from: 1, to: 1, insert: '\n\nx\n' }],
    ['a\n', 0, ' x ', { from: 2, to: 2, insert: '\nx\n' }],
    ['a\n\n', 0, 'x', { from: 1, to: 1, insert: '\n\nx' }],
    ['a\n\nb', 3, 'x', { from: 4, to: 4, insert: '\n\nx\n' }],
  ])('block after %j at %i', (t, at, result, change) => expect(blockAfter(t, at, result)).toEqual(change));

  test.each([
    ['polish', 'abc', 'x'.repeat(9), false],
    ['polish', 'abc', 'x'.repeat(10), true],
    ['summarize', '字字', '😀'.repeat(6), false],
    ['translate', '', 'x'.repeat(100), false],
    ['continue', 'a', 'x'.repeat(100), false],
    ['outline', 'a', 'x'.repeat(100), false],
    ['brainstorm', 'a', 'x'.repeat(100), false],
  ] as const)('growth check: %s of %j into %j', (action: AiActionId, selection, draft, refused) => {
    expect(grewTooMuch(action, selection, draft)).toBe(refused);
  });
});
