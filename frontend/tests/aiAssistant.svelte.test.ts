// The assistant end to end in the page: the drawer and the settings section driving the store,
// the store talking to model providers on 127.0.0.1 over their own streaming formats.
import { afterAll, afterEach, beforeAll, describe, expect, it, test, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import AiDrawer from '../src/components/AiDrawer.svelte';
import AiSettingsSection from '../src/components/settings/AiSettingsSection.svelte';
import { DirectBackend, MockBackend, type Fetch } from '../src/lib/ai/backend';
import type { Clock } from '../src/lib/ai/clock';
import { MSG_OTHER_DOC, MSG_READ_ONLY, MSG_SELECTION_CHANGED, type TextChange } from '../src/lib/ai/apply';
import { AiStore, GROWTH_MESSAGE, type AiEditor, type AiNative } from '../src/lib/ai/store.svelte';
import { CUT_MESSAGE } from '../src/lib/ai/stream';
import type { ByokConfig } from '../src/lib/types';
import { HTTP_401_BODY, RESULT, startMockProvider } from './mockProvider.mjs';

let provider: Awaited<ReturnType<typeof startMockProvider>>;
beforeAll(async () => {
  provider = await startMockProvider({ slowMs: 60 });
});
afterAll(() => provider.close());

let cleanup: (() => void)[] = [];
afterEach(() => {
  cleanup.forEach((f) => f());
  cleanup = [];
  document.body.innerHTML = '';
  localStorage.clear();
  provider.requests.length = 0;
});

const SECRET = 'sk-secret-4242';

/**
 * The test page's fetch body fails on data that arrives after a reader cancelled it (a browser's
 * does not); a cancelled body here drains what is left instead.
 */
function drainOnCancel(response: Response): Response {
  if (!response.body) return response;
  const reader = response.body.getReader();
  const drain = (): Promise<void> => reader.read().then((c) => (c.done ? undefined : drain()), () => undefined);
  const body = new ReadableStream<Uint8Array>({
    async pull(controller) {
      const chunk = await reader.read();
      if (chunk.done) controller.close();
      else controller.enqueue(chunk.value);
    },
    cancel: () => void drain(),
  });
  return new Response(body, { status: response.status, headers: response.headers });
}

/** The public messages host answered by the local server instead. */
const toLocal: Fetch = async (url, init) => drainOnCancel(await fetch(url.replace('https://api.anthropic.com', provider.origin), init));

/** Timers that only run when the test says so. */
function fakeClock() {
  const timers = new Map<number, { run: () => void; ms: number }>();
  let next = 0;
  const clock: Clock = {
    setTimeout: (run, ms) => (timers.set(++next, { run, ms }), next),
    clearTimeout: (h) => void timers.delete(h as number),
  };
  return {
    clock,
    pending: () => [...timers.values()].map((t) => t.ms),
    fire(ms: number) {
      for (const [id, t] of [...timers]) if (t.ms === ms) (timers.delete(id), t.run());
    },
  };
}

/** An editor holding one text per document; `show` switches the document shown. */
function fakeEditor(docs: Record<string, string>, shown: string) {
  const state = { docs: { ...docs }, shown, readOnly: false, changes: [] as TextChange[] };
  const editor: AiEditor = {
    doc: () => state.shown,
    text: () => state.docs[state.shown],
    readOnly: () => state.readOnly,
    caret: () => 0,
    change: (c) => {
      state.changes.push(c);
      const t = state.docs[state.shown];
      state.docs[state.shown] = t.slice(0, c.from) + c.insert + t.slice(c.to);
    },
  };
  return { editor, state };
}

function fakeNative(stored: ByokConfig | null = null) {
  const saved: unknown[] = [];
  const native: AiNative = {
    load: async () => stored,
    save: async (cfg) => void saved.push(structuredClone(cfg)),
    capabilities: async () => false,
  };
  return { native, saved };
}

const SENTENCE = '今天早上的阳光照在窗台上面了';
const TEXT = `第一段。\n\n${SENTENCE}\n\n最后一段。`;
const FROM = TEXT.indexOf(SENTENCE);

function setUp(opts: { provider?: 'anthropic' | 'openai_compat'; model?: string; clock?: Clock; key?: string; zen?: boolean } = {}) {
  const { native, saved } = fakeNative();
  const ai = new AiStore(native, new DirectBackend(toLocal, opts.clock), new MockBackend({ setTimeout: (run) => setTimeout(run, 0), clearTimeout: () => undefined }));
  ai.provider = opts.provider ?? 'openai_compat';
  ai.keyDraft = opts.key ?? SECRET;
  ai.customEndpoint = provider.origin;
  ai.model = opts.model ?? 'ok';
  ai.sendPreview = false;
  const ed = fakeEditor({ a: TEXT, b: '另一篇。' }, 'a');
  ai.setEditor(ed.editor);
  ai.captureSelection(SENTENCE, FROM, FROM + SENTENCE.length, '/w/a.md');
  ai.panelOpen = true;
  const toasts: string[] = [];
  const target = document.createElement('div');
  document.body.append(target);
  const drawer = mount(AiDrawer, { target, props: { ai, ui: { zen: opts.zen ?? false, showToast: (t: string) => void toasts.push(t) } } });
  flushSync();
  cleanup.push(() => unmount(drawer));
  return { ai, ed, saved, toasts, target };
}

const q = (sel: string) => document.querySelector(sel) as HTMLElement | null;
const click = (sel: string) => {
  const el = q(sel);
  if (!el) throw new Error(`no ${sel}`);
  el.click();
  flushSync();
};
const byText = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;
async function until<T>(test: () => T, ms = 5000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    flushSync();
    const v = test();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting');
    await new Promise((r) => setTimeout(r, 5));
  }
}

describe('a reply streams into the drawer and is applied', () => {
  test.each([
    { protocol: 'messages', provider: 'anthropic', path: '/v1/messages', auth: ['x-api-key', SECRET] },
    { protocol: 'chat completions', provider: 'openai_compat', path: '/v1/chat/completions', auth: ['authorization', 'Bearer ' + SECRET] },
  ] as const)('$protocol', async ({ provider: id, path, auth }) => {
    const { ai, ed } = setUp({ provider: id, model: 'slow' });
    click('.ai-send');
    // Part of the answer shows while it streams, with the cursor mark and no way to apply yet.
    await until(() => ai.draft !== '' && ai.draft !== RESULT);
    expect(q('.ai-result .ai-caption')!.textContent).toBe('结果（流式）');
    expect(q('.ai-cursor')?.textContent).toBe('▍');
    expect(q('.ai-accept')).toBeNull();
    expect(byText('生成中…')?.disabled).toBe(true);
    await until(() => !ai.streaming);
    expect(q('.ai-draft')!.textContent).toBe(RESULT);
    expect(ed.state.docs.a).toBe(TEXT);
    click('.ai-accept');
    expect(ed.state.docs.a).toBe(TEXT.replace(SENTENCE, RESULT));
    expect(ai.panelOpen).toBe(false);
    expect(q('.ai-applied')?.textContent).toBe('已应用到文档');

    const [request] = provider.requests;
    expect(request.path).toBe(path);
    expect(request.headers[auth[0]]).toBe(auth[1]);
    expect(request.body.model).toBe('slow');
    expect(request.body.stream).toBe(true);
    expect(JSON.stringify(request.body.messages)).toContain(SENTENCE);
  });
});

describe('cancelling', () => {
  test.each([
    ['the stop button', () => click('.ai-stop')],
    ['closing the drawer', () => click('.ai-close')],
  ])('%s ends the request, leaves no draft and no error, applies nothing', async (_name, cancel) => {
    const { ai, ed } = setUp({ model: 'slow' });
    click('.ai-send');
    await until(() => ai.draft !== '');
    cancel();
    await until(() => !ai.streaming);
    expect(ai.draft).toBe('');
    expect(ai.error).toBeNull();
    expect(q('.ai-result')).toBeNull();
    expect(ed.state.changes).toEqual([]);
  });

  it('a new selection in the editor cancels the running generation', async () => {
    const { ai } = setUp({ model: 'slow' });
    click('.ai-send');
    await until(() => ai.draft !== '');
    ai.captureSelection('最后一段。', TEXT.indexOf('最后'), TEXT.length, '/w/a.md');
    await until(() => !ai.streaming);
    expect(ai.draft).toBe('');
  });
});

describe('the time limit', () => {
  it('a silent stream ends after 120 s with an error and applies nothing', async () => {
    const time = fakeClock();
    const { ai, ed } = setUp({ model: 'hang', clock: time.clock });
    click('.ai-send');
    await until(() => ai.draft !== '');
    expect(time.pending()).toEqual([120_000]);
    time.fire(120_000);
    await until(() => !ai.streaming);
    expect(ai.error).toBe('模型请求超时（120 秒）');
    expect(q('.ai-error')?.textContent).toBe('模型请求超时（120 秒）');
    expect((q('.ai-accept') as HTMLButtonElement).disabled).toBe(true);
    ai.accept();
    expect(ed.state.changes).toEqual([]);
    expect(time.pending()).toEqual([]);
  });

  it('a reply that ends in time clears its timer', async () => {
    const time = fakeClock();
    const { ai } = setUp({ clock: time.clock });
    click('.ai-send');
    await until(() => !ai.streaming);
    expect(ai.draft).toBe(RESULT);
    expect(time.pending()).toEqual([]);
  });
});

describe('errors show and apply nothing', () => {
  test.each([
    { name: 'a refused key (messages)', provider: 'anthropic', model: 'http-401', error: `模型请求失败（HTTP 401）：${HTTP_401_BODY}` },
    { name: 'a refused key (chat)', provider: 'openai_compat', model: 'http-401', error: `模型请求失败（HTTP 401）：${HTTP_401_BODY}` },
    { name: 'a stream cut half-way (messages)', provider: 'anthropic', model: 'cut', error: CUT_MESSAGE },
    { name: 'a stream cut half-way (chat)', provider: 'openai_compat', model: 'cut', error: CUT_MESSAGE },
    { name: 'an error event mid-stream', provider: 'anthropic', model: 'event-error', error: '模型返回错误：Overloaded' },
  ] as const)('$name', async ({ provider: id, model, error }) => {
    const { ai, ed } = setUp({ provider: id, model });
    click('.ai-send');
    await until(() => !ai.streaming);
    expect(ai.error?.startsWith(error)).toBe(true);
    expect(q('.ai-error')?.getAttribute('role')).toBe('alert');
    ai.accept();
    expect(ed.state.changes).toEqual([]);
    expect(ed.state.docs.a).toBe(TEXT);
  });

  it('nothing reads past "[DONE]"', async () => {
    const { ai } = setUp({ model: 'done-then-more' });
    click('.ai-send');
    await until(() => !ai.streaming);
    expect(ai.draft).toBe(RESULT);
    expect(ai.error).toBeNull();
  });

  it('a server that does not answer is a connection error', async () => {
    const { ai } = setUp();
    ai.customEndpoint = 'http://127.0.0.1:9';
    click('.ai-send');
    await until(() => !ai.streaming);
    expect(ai.error).toMatch(/^无法连接模型服务：/);
  });

  it('without a key the sample answers, and a runaway polish is refused', async () => {
    const { ai, ed } = setUp({ key: '' });
    click('.ai-send');
    await until(() => !ai.streaming);
    expect(ai.draft.startsWith(`【润色后】${SENTENCE}`)).toBe(true);
    expect(ai.error).toBe(GROWTH_MESSAGE);
    ai.accept();
    expect(ed.state.changes).toEqual([]);
    expect(provider.requests).toEqual([]);
  });
});

describe('applying only where the result was made for', () => {
  async function generated(opts = {}) {
    const s = setUp(opts);
    click('.ai-send');
    await until(() => !s.ai.streaming);
    expect(s.ai.draft).toBe(RESULT);
    return s;
  }

  it('the selection edited meanwhile: asked, and kept beside it as a new block on request', async () => {
    const { ai, ed } = await generated();
    const edited = SENTENCE.replace('阳光', '日光');
    ed.state.docs.a = TEXT.replace(SENTENCE, edited);
    click('.ai-accept');
    expect(ai.applyError).toBe(MSG_SELECTION_CHANGED);
    expect(ed.state.changes).toEqual([]);
    expect(ai.panelOpen).toBe(true);
    click('.ai-as-block');
    expect(ed.state.docs.a).toBe(`第一段。\n\n${edited}\n\n${RESULT}\n\n最后一段。`);
  });

  it('another document shown: refused there, applied once its own is back', async () => {
    const { ai, ed } = await generated();
    ed.state.shown = 'b';
    click('.ai-accept');
    expect(q('.ai-apply-error')?.textContent?.trim()).toBe(MSG_OTHER_DOC);
    expect(q('.ai-as-block')).toBeNull();
    expect(ed.state.docs.b).toBe('另一篇。');
    ed.state.shown = 'a';
    click('.ai-accept');
    expect(ed.state.docs.a).toBe(TEXT.replace(SENTENCE, RESULT));
  });

  it('a read-only document is refused', async () => {
    const { ai, ed } = await generated();
    ed.state.readOnly = true;
    click('.ai-accept');
    expect(ai.applyError).toBe(MSG_READ_ONLY);
    expect(ed.state.changes).toEqual([]);
  });

  it('a topic result goes in as a block of its own', async () => {
    const { ai, ed } = setUp({ model: 'ok' });
    click('.ai-actions button:nth-child(5)');
    expect(ai.action).toBe('outline');
    click('.ai-send');
    await until(() => !ai.streaming);
    click('.ai-accept');
    expect(ed.state.docs.a).toBe(TEXT.replace('第一段。', `第一段。\n\n${RESULT}`));
  });
});

describe('the drawer', () => {
  it('sends only with something to work on', () => {
    const { ai } = setUp();
    ai.selection = '  \n ';
    flushSync();
    expect(byText('发送')?.disabled).toBe(true);
    click('.ai-actions button:nth-child(5)');
    expect(q('.ai-topic')).not.toBeNull();
    expect(byText('发送')?.disabled).toBe(false);
  });

  test.each([
    { zen: false, open: false },
    { zen: true, open: true },
  ])('Escape closes it, except in the writing area (zen $zen)', ({ zen, open }) => {
    const { ai } = setUp({ zen });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    flushSync();
    expect(ai.panelOpen).toBe(open);
    expect(q('.ai-drawer')?.classList.contains('open')).toBe(open);
  });

  it('with the preview switch on, the preview is computed and cleared by the send', async () => {
    const { ai } = setUp({ model: 'slow' });
    ai.sendPreview = true;
    ai.requestPreview();
    flushSync();
    expect(q('.ai-preview')?.textContent).toContain(`将发送 ${[...SENTENCE].length} 字（上下文 0）`);
    click('.ai-send');
    expect(q('.ai-preview')).toBeNull();
    ai.cancelStream();
  });
});

function mountSection(ai: AiStore) {
  const toasts: string[] = [];
  const target = document.createElement('div');
  document.body.append(target);
  const section = mount(AiSettingsSection, { target, props: { ai, onToast: (t: string) => void toasts.push(t) } });
  flushSync();
  cleanup.push(() => unmount(section));
  return toasts;
}

describe('the settings section', () => {
  it('asks for the privacy confirmation once', () => {
    const ai = new AiStore(fakeNative().native);
    const toasts = mountSection(ai);
    click('.fold-hit');
    click('.sw');
    expect(ai.enabled).toBe(false);
    expect(q('[aria-label="隐私确认"]')).not.toBeNull();
    click('.ai-confirm .primary');
    expect(ai.enabled).toBe(true);
    expect(localStorage.getItem('scrivlane-ai-ok')).toBe('1');
    click('.sw');
    click('.sw');
    expect(ai.enabled).toBe(true);
    expect(q('[aria-label="隐私确认"]')).toBeNull();
    expect(toasts).toEqual(['AI 编辑已开启', 'AI 编辑已关闭', 'AI 编辑已开启']);
  });

  it('shows the fields each provider needs', () => {
    const ai = new AiStore(fakeNative().native);
    ai.enabled = true;
    mountSection(ai);
    click('.fold-hit');
    click('.ai-subfold');
    const shown = () => ({ key: q('input[type="password"]') !== null, endpoint: byText('验证') !== undefined });
    ai.provider = 'local';
    flushSync();
    expect(shown()).toEqual({ key: false, endpoint: true });
    ai.provider = 'openai_compat';
    ai.keyDraft = 'k';
    ai.customEndpoint = 'https://x.test';
    flushSync();
    expect(shown()).toEqual({ key: true, endpoint: false });
    ai.model = 'm';
    flushSync();
    expect(shown()).toEqual({ key: true, endpoint: true });
  });

  test.each([
    { model: 'ok', status: '✓ 已通过', error: null },
    { model: 'http-401', status: '✕ 未通过', error: `HTTP 401：${HTTP_401_BODY}` },
  ])('the check against the provider: $status', async ({ model, status, error }) => {
    const { native, saved } = fakeNative();
    const ai = new AiStore(native, new DirectBackend(toLocal));
    Object.assign(ai, { enabled: true, provider: 'openai_compat', keyDraft: SECRET, customEndpoint: provider.origin + '/', model });
    mountSection(ai);
    click('.fold-hit');
    click('.ai-subfold');
    click('.ai-verify button');
    expect(q('.verify-st')?.textContent).toBe('验证中…');
    await until(() => ai.verifyState !== 'checking');
    expect(q('.verify-st')?.textContent).toBe(status);
    expect(q('.verify-err')?.textContent ?? null).toBe(error);
    expect(provider.requests.at(-1)?.body).toMatchObject({ model, max_tokens: 1, stream: false });
    expect(saved.at(-1)).toMatchObject({ provider: 'openai_compat', localBaseUrl: provider.origin + '/' });
    // Changing the credentials makes a passed check stale at once.
    ai.model = 'other';
    flushSync();
    expect(q('.verify-st')?.textContent).not.toBe('✓ 已通过');
  });
});

describe('settings', () => {
  it('are saved on every change once loaded, never before', async () => {
    const { native, saved } = fakeNative({ provider: 'openai_compat', apiKey: 'k', model: 'm', localBaseUrl: 'https://x.test', enabled: true, sendPreview: false });
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const ai = new AiStore({ ...native, load: async () => (await gate, native.load()) });
    cleanup.push(ai.persistOnChange(() => {}));
    const loading = ai.init();
    flushSync();
    expect(saved).toEqual([]);
    release();
    await loading;
    flushSync();
    expect(ai.customEndpoint).toBe('https://x.test');
    ai.customEndpoint = ' https://y.test ';
    flushSync();
    expect(saved.at(-1)).toEqual({ provider: 'openai_compat', apiKey: 'k', model: 'm', localBaseUrl: 'https://y.test', customEndpoint: ' https://y.test ', enabled: true, sendPreview: false });
  });

  test.each([
    { name: 'read', load: async () => ({ provider: 'openai', apiKey: 'k', model: 'm', localBaseUrl: '', enabled: true, sendPreview: true }) },
    { name: 'unreadable', load: async () => Promise.reject('权限不足') },
  ])('loading settings that are $name writes nothing back', async ({ load }) => {
    const { native, saved } = fakeNative();
    const ai = new AiStore({ ...native, load });
    cleanup.push(ai.persistOnChange(() => {}));
    await ai.init();
    flushSync();
    await new Promise((r) => setTimeout(r, 0));
    expect(saved).toEqual([]);
  });

  it('that fail to save say so, whether typed or saved by the check', async () => {
    const { native } = fakeNative();
    let failing = false;
    const save = async (cfg: Parameters<AiNative['save']>[0]) => (failing ? Promise.reject('磁盘已满') : native.save(cfg));
    const ai = new AiStore({ ...native, save }, new DirectBackend(toLocal), new MockBackend({ setTimeout: (run) => setTimeout(run, 0), clearTimeout: () => undefined }));
    const toasts: string[] = [];
    cleanup.push(ai.persistOnChange((t) => toasts.push(t)));
    await ai.init();
    const type = async (key: string) => {
      ai.keyDraft = key;
      flushSync();
      await new Promise((r) => setTimeout(r, 0));
    };
    failing = true;
    await type('s');
    failing = false;
    await type('');
    expect(toasts).toEqual(['AI 设置保存失败：磁盘已满']);
    failing = true;
    await ai.verify();
    expect(toasts).toEqual(['AI 设置保存失败：磁盘已满', 'AI 设置保存失败：磁盘已满']);
  });

  test.each([
    { name: 'saved natively, then removed', saveFails: false, left: null },
    { name: 'kept when the save fails', saveFails: true, left: 'kept' },
  ])('legacy local-storage settings: $name', async ({ saveFails, left }) => {
    const legacy = JSON.stringify({ provider: 'openai', key: SECRET, model: '', enabled: 1 });
    localStorage.setItem('scrivlane-ai-cfg', legacy);
    const { native, saved } = fakeNative();
    const ai = new AiStore({ ...native, save: saveFails ? async () => Promise.reject('disk full') : native.save });
    await ai.init();
    expect([ai.provider, ai.keyDraft, ai.enabled, ai.sendPreview, ai.localBaseUrl]).toEqual(['openai', SECRET, true, true, 'http://localhost:11434']);
    expect(localStorage.getItem('scrivlane-ai-cfg') === null ? null : 'kept').toBe(left);
    if (!saveFails) expect(saved).toMatchObject([{ apiKey: SECRET }]);
  });
});

describe('the key stays out of local storage and the console', () => {
  it('through settings, checks, generations and failures', async () => {
    const spies = (['log', 'info', 'warn', 'error', 'debug'] as const).map((m) => vi.spyOn(console, m).mockImplementation(() => {}));
    try {
      const { ai } = setUp({ model: 'ok' });
      cleanup.push(ai.persistOnChange(() => {}));
      await ai.init();
      mountSection(ai);
      click('.fold-hit');
      await ai.verify();
      for (const model of ['ok', 'http-401', 'cut']) {
        ai.model = model;
        await ai.send();
      }
      ai.model = 'slow';
      const running = ai.send();
      await until(() => ai.draft !== '');
      ai.cancelStream();
      await running;
      const stored = Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k));
      expect(stored.filter((s) => s.includes(SECRET))).toEqual([]);
      const printed = spies.flatMap((s) => s.mock.calls.map((c) => c.map(String).join(' ')));
      expect(printed.filter((p) => p.includes(SECRET))).toEqual([]);
    } finally {
      spies.forEach((s) => s.mockRestore());
    }
  });
});
