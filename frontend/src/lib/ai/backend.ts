// The two backends the assistant sends to: the provider itself over HTTP, or canned sample
// texts when no key is set.
import { SYSTEM_PROMPT, buildMessages, codePoints, topicOrDefault, type AiRequest } from './actions';
import { realClock, sleep, type Clock } from './clock';
import type { ProviderConfig } from './providers';
import { buildRequest, type ProviderRequest } from './request';
import { protocolOf, readStream } from './stream';

export interface AiSendPreview {
  selection: string;
  contextChars: number;
  total: number;
}

export interface AiBackend {
  preview(req: AiRequest): AiSendPreview;
  verify(): Promise<void>;
  send(req: AiRequest): AsyncGenerator<string>;
  cancel(): void;
}

export const GENERATION_LIMIT_MS = 120_000;
export const VERIFY_LIMIT_MS = 15_000;

export function previewOf(req: AiRequest): AiSendPreview {
  return { selection: req.selection, contextChars: 0, total: codePoints(req.selection) };
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export type Fetch = (url: string, init: RequestInit) => Promise<Response>;

export class DirectBackend implements AiBackend {
  private cfg: ProviderConfig = { provider: 'anthropic', apiKey: '', model: '', localBaseUrl: '' };
  private running: AbortController | null = null;

  constructor(
    private readonly fetcher: Fetch = (url, init) => fetch(url, init),
    private readonly clock: Clock = realClock,
  ) {}

  setConfig(cfg: ProviderConfig): void {
    this.cfg = cfg;
  }

  cancel(): void {
    this.running?.abort(new Error('已取消'));
  }

  preview(req: AiRequest): AiSendPreview {
    return previewOf(req);
  }

  /** One request under a time limit that also covers reading its answer; `cancel` aborts it. */
  private startCall(limitMs: number) {
    const controller = new AbortController();
    this.running = controller;
    const timer = this.clock.setTimeout(() => controller.abort(new Error(`模型请求超时（${limitMs / 1000} 秒）`)), limitMs);
    return {
      post: async (request: ProviderRequest): Promise<Response> => {
        try {
          return await this.fetcher(request.url, { method: 'POST', headers: request.headers, body: request.body, signal: controller.signal });
        } catch (e) {
          throw new Error('无法连接模型服务：' + messageOf(e));
        }
      },
      /** An abort's own reason wins over whatever the aborted read reported. */
      failure: (e: unknown): unknown => (controller.signal.aborted ? controller.signal.reason : e),
      end: () => {
        this.clock.clearTimeout(timer);
        controller.abort();
        if (this.running === controller) this.running = null;
      },
    };
  }

  async verify(): Promise<void> {
    const request = buildRequest(this.cfg, { system: SYSTEM_PROMPT, user: 'ping' }, { stream: false, maxTokens: 1 });
    const call = this.startCall(VERIFY_LIMIT_MS);
    try {
      const response = await call.post(request);
      if (response.ok) return;
      const text = await response.text().catch(() => '');
      throw new Error(`HTTP ${response.status}` + (text !== '' ? '：' + [...text].slice(0, 200).join('') : ''));
    } catch (e) {
      throw call.failure(e);
    } finally {
      call.end();
    }
  }

  async *send(req: AiRequest): AsyncGenerator<string> {
    const request = buildRequest(this.cfg, buildMessages(req), { stream: true });
    const call = this.startCall(GENERATION_LIMIT_MS);
    try {
      yield* readStream(await call.post(request), protocolOf(this.cfg.provider));
    } catch (e) {
      throw call.failure(e);
    } finally {
      call.end();
    }
  }
}

/** Sample answers, one code point every 12 ms, for trying the assistant without a key. */
export class MockBackend implements AiBackend {
  private cancelled = false;

  constructor(private readonly clock: Clock = realClock) {}

  preview(req: AiRequest): AiSendPreview {
    return previewOf(req);
  }

  async verify(): Promise<void> {}

  cancel(): void {
    this.cancelled = true;
  }

  async *send(req: AiRequest): AsyncGenerator<string> {
    this.cancelled = false;
    for (const ch of sampleText(req)) {
      await sleep(this.clock, 12);
      if (this.cancelled) return;
      yield ch;
    }
  }
}

export function sampleText(req: AiRequest): string {
  const topic = topicOrDefault(req.custom);
  switch (req.action) {
    case 'polish':
      return `【润色后】${req.selection.replace(/\s+/g, ' ').trim()}\n\n（示例）用词更凝练，句式更平衡，读起来更顺——这里仅作交互演示，真实结果来自你配置的模型。`;
    case 'continue':
      return '\n\n（示例续写）顺着上面的意思，可以进一步展开：先点明背景，再给一两个具体例子，最后收束到你的核心观点。';
    case 'summarize':
      return `· 要点一：${req.selection.slice(0, 24)}…\n· 要点二：围绕主题补充支撑论据。\n· 要点三：给出一个可落地的结论。`;
    case 'translate':
      return `[EN] ${req.selection.slice(0, 40)}… (mock translation)`;
    case 'outline':
      return [
        `# 关于「${topic}」的发言稿大纲`,
        '',
        '## 一、开场（约 30 秒）',
        '- 用一个与听众相关的问题或场景引入',
        '- 点明今天要讲的核心一句话',
        '',
        '## 二、主体（约 3 分钟）',
        '1. 背景：为什么现在谈这件事',
        '2. 要点：两三个最有力的事实或例子',
        '3. 回应：听众最可能的疑问',
        '',
        '## 三、收尾（约 30 秒）',
        '- 回扣开场的问题',
        '- 给出一个明确的行动号召',
      ].join('\n');
    case 'brainstorm':
      return [
        `围绕「${topic}」的几个切入角度：`,
        '1. 用户视角：谁最在意它，他们的一天因此有何不同',
        '2. 反直觉：大家默认的看法哪里可能是错的',
        '3. 数据：哪一个数字最能说明问题',
        '4. 故事：一个具体的人、一次具体的经历',
      ].join('\n');
  }
}

