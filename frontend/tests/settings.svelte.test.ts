import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { Prefs } from '../src/lib/prefs.svelte';
import { UiState } from '../src/lib/ui.svelte';
import { fmtModeLabel, nextFmtMode } from '../src/lib/settings/fmtModes';
import { CaptureState, capturedText, type CaptureCommands } from '../src/lib/settings/capture.svelte';
import { setBridge, type Bridge } from '../src/lib/bridge';
import type { AgentStatus } from '../src/lib/types';
import { AiStore } from '../src/lib/ai/store.svelte';
import SettingsPopover from '../src/components/settings/SettingsPopover.svelte';
import ExportPopover from '../src/components/ExportPopover.svelte';
import { bindCommands } from '../src/lib/commands';
import { Documents } from '../src/lib/documents/documents.svelte';
import SyntaxGuide from '../src/components/SyntaxGuide.svelte';

let cleanup: (() => void)[] = [];
afterEach(() => {
  cleanup.forEach((f) => f());
  cleanup = [];
  localStorage.clear();
  document.body.innerHTML = '';
  setBridge(null);
  vi.restoreAllMocks();
});

describe('preferences from local storage', () => {
  const defaults = { schemePref: 'light', lineNums: false, lineWrap: true, livePreview: true, reopenLast: true, editorFs: 16, smartPasteCode: true, fmtMode: 'edge' };
  it.each([
    ['nothing stored', {}, {}],
    ['values stored', { smartPasteCode: 'false', fmtMode: '"bubble"', editorFs: '19', schemePref: '"system"' }, { smartPasteCode: false, fmtMode: 'bubble', editorFs: 19, schemePref: 'system' }],
    ['unreadable values fall back', { smartPasteCode: '{', fmtMode: 'bubble', lineNums: '' }, {}],
    ['taken as stored, unchecked', { fmtMode: '"sideways"', editorFs: '99' }, { fmtMode: 'sideways', editorFs: 99 }],
    ['keys of the earlier prefix move over first', { 'mirewisp-fmtMode': '"kbd"' }, { fmtMode: 'kbd' }],
  ] as const)('%s', (_n, stored, want) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k.startsWith('mirewisp-') ? k : 'scrivlane-' + k, v);
    const prefs = new Prefs();
    const got = Object.fromEntries(Object.keys(defaults).map((k) => [k, prefs[k as keyof typeof defaults]]));
    expect(got).toEqual({ ...defaults, ...want });
  });

  it.each([
    ['steps up within the limit', '16', [1, 1], 18],
    ['stops at 20', '19', [1, 1, 1], 20],
    ['stops at 14', '15', [-1, -1], 14],
    ['an out-of-range stored size comes back within the limits on the first step', '99', [-1], 20],
  ])('text size %s', (_n, stored, steps, want) => {
    localStorage.setItem('scrivlane-editorFs', stored);
    const prefs = new Prefs();
    for (const s of steps) prefs.stepEditorFs(s);
    expect(prefs.editorFs).toBe(want);
  });

  it('writes every preference back at start and when one changes', () => {
    localStorage.setItem('scrivlane-fmtMode', '"slide"');
    const prefs = new Prefs();
    cleanup.push(prefs.persist());
    flushSync();
    expect(localStorage.getItem('scrivlane-smartPasteCode')).toBe('true');
    prefs.fmtMode = nextFmtMode(prefs.fmtMode);
    prefs.smartPasteCode = false;
    flushSync();
    expect([localStorage.getItem('scrivlane-fmtMode'), localStorage.getItem('scrivlane-smartPasteCode')]).toEqual(['"kbd"', 'false']);
  });

  it.each([
    ['edge', 'bubble', '选区气泡'],
    ['bubble', 'slide', '贴缘滑入'],
    ['slide', 'kbd', '键位提示'],
    ['kbd', 'edge', '左缘悬停'],
    ['sideways', 'edge', '左缘悬停'],
  ])('the format tool after %s is %s', (from, to, label) => {
    expect(nextFmtMode(from)).toBe(to);
    expect(fmtModeLabel(to)).toBe(label);
  });
});

const status = (over: Partial<AgentStatus> = {}): AgentStatus => ({
  enabled: false,
  ready: true,
  pending: 0,
  sources: [
    { key: 'claude', name: 'Claude Code', ready: true, files: 3 },
    { key: 'codex', name: 'Codex', ready: false, files: 0 },
  ],
  ...over,
});

function capture(commands: Partial<CaptureCommands> = {}) {
  const toasts: string[] = [];
  const sent: boolean[] = [];
  let imported = 0;
  const c = new CaptureState(
    (t) => toasts.push(t),
    () => imported++,
    {
      status: async () => status(),
      setEnabled: async (on) => (sent.push(on), status({ enabled: on, pending: on ? 2 : 0 })),
      importHistory: async () => ({ notes: ['AgentChat/a.md'], failed: 0 }),
      ...commands,
    },
  );
  return { c, toasts, sent, imported: () => imported };
}

describe('conversation capture', () => {
  it('the first switch-on asks first; once confirmed, later ones go at once', async () => {
    const { c, toasts, sent } = capture();
    await c.refresh();
    await c.clickSwitch();
    expect(c.confirming).toBe(true);
    expect(sent).toEqual([]);
    await c.switchTo(true);
    expect([c.confirming, c.status.enabled, localStorage.getItem('scrivlane-agent-ok')]).toEqual([false, true, '1']);
    await c.clickSwitch();
    await c.clickSwitch();
    expect(sent).toEqual([true, false, true]);
    expect(toasts).toEqual(['对话收集已开启', '对话收集已关闭', '对话收集已开启']);
  });

  it('a failing switch shows its error and keeps the status and the consent as they were', async () => {
    const { c, toasts } = capture({ setEnabled: () => Promise.reject('写入失败') });
    await c.refresh();
    await c.switchTo(true);
    expect([c.status.enabled, localStorage.getItem('scrivlane-agent-ok'), toasts]).toEqual([false, null, ['写入失败']]);
  });

  it.each([
    ['notes made', { notes: ['a.md', 'b.md'], failed: 0 }, '已归档 2 篇历史对话'],
    ['nothing to import', { notes: [], failed: 0 }, '没有可导入的历史对话'],
    ['some failed', { notes: ['a.md'], failed: 2 }, '已归档 1 篇历史对话，2 篇归档失败，可再次导入'],
    ['all failed', { notes: [], failed: 1 }, '1 篇历史对话归档失败，可再次导入'],
  ])('import: %s', async (_n, made, toast) => {
    const { c, toasts, imported } = capture({ importHistory: async () => made });
    const running = c.importHistory();
    expect(c.importing).toBe(true);
    await running;
    expect([c.importing, imported(), toasts]).toEqual([false, 1, [toast]]);
  });

  it.each([
    ['notes made', { notes: ['a.md'], failed: 0 }, '已归档 1 篇对话'],
    ['some failed', { notes: ['a.md', 'b.md'], failed: 1 }, '已归档 2 篇对话，1 篇归档失败，稍后自动重试'],
    ['all failed', { notes: [], failed: 3 }, '3 篇对话归档失败，稍后自动重试'],
  ])('the capture thread\'s notice: %s', (_n, captured, text) => {
    expect(capturedText(captured, false)).toBe(text);
  });

  it.each([
    ['capture on, nothing pending', status({ enabled: true }), '历史对话全部归档'],
    ['capture on, some pending', status({ enabled: true, pending: 4 }), '2 个来源 · 1 个就绪'],
    ['capture off', status(), '2 个来源 · 1 个就绪'],
  ])('summary: %s', (_n, s, want) => {
    const { c } = capture();
    c.status = s;
    expect(c.summary).toBe(want);
  });
});

describe('the settings popover and the syntax guide', () => {
  function place(component: any, props: Record<string, unknown>) {
    const target = document.body.appendChild(document.createElement('div'));
    const cmp = mount(component, { target, props });
    flushSync();
    cleanup.push(() => unmount(cmp));
    return target;
  }

  function fakeBridge(answers: Record<string, unknown>) {
    const calls: string[] = [];
    const bridge: Bridge = {
      invoke: async (cmd) => {
        calls.push(cmd);
        return answers[cmd];
      },
      listen: () => () => {},
      ready: () => {},
    };
    setBridge(bridge);
    return calls;
  }

  it('asks the capture status at each opening, folds sections, and leads to the about page and the guide', async () => {
    const calls = fakeBridge({ agent_status: status({ ready: false }) });
    const prefs = new Prefs();
    const ui = new UiState(prefs);
    const el = place(SettingsPopover, { prefs, ui, ai: new AiStore(), onImported: () => {} });
    expect(calls).toEqual([]);
    ui.toggleSettings();
    flushSync();
    await vi.waitFor(() => expect(el.textContent).toContain('未检测到已支持的 CLI 工具'));
    const heads = [...el.querySelectorAll<HTMLButtonElement>('.fold-hit')].map((b) => b.textContent?.trim());
    expect(heads).toEqual(['外观', '编辑器', '写作', '对话收集', 'AI 编辑 / BYOK', '启动']);
    el.querySelector<HTMLButtonElement>('.fold-hit')!.click();
    flushSync();
    expect(el.querySelector('.fold-hit')!.getAttribute('aria-expanded')).toBe('false');
    el.querySelector<HTMLButtonElement>('.fmt-mode')!.click();
    flushSync();
    expect([prefs.fmtMode, el.querySelector('.fmt-mode')!.textContent]).toEqual(['bubble', '选区气泡']);
    el.querySelector<HTMLButtonElement>('.foot-about')!.click();
    expect([ui.settingsOpen, ui.aboutOpen]).toEqual([false, true]);
    ui.toggleSettings();
    flushSync();
    await vi.waitFor(() => expect(calls).toEqual(['agent_status', 'agent_status']));
    el.querySelector<HTMLButtonElement>('.foot-syntax')!.click();
    expect([ui.settingsOpen, ui.syntaxOpen]).toEqual([false, true]);
    // The fold outlives closing and opening again.
    expect(el.querySelector('.fold-hit')!.getAttribute('aria-expanded')).toBe('false');
  });

  it('"AUTO" follows the system; the theme button sets light or dark again', () => {
    fakeBridge({ agent_status: status() });
    const prefs = new Prefs();
    const ui = new UiState(prefs);
    const el = place(SettingsPopover, { prefs, ui, ai: new AiStore(), onImported: () => {} });
    el.querySelector<HTMLButtonElement>('.seg-auto')!.click();
    flushSync();
    expect([prefs.schemePref, el.querySelector('.seg-auto.on') !== null, el.querySelector('.seg-main.on') === null]).toEqual(['system', true, true]);
    el.querySelector<HTMLButtonElement>('.seg-main')!.click();
    flushSync();
    expect(['light', 'dark']).toContain(prefs.schemePref);
  });

  it('Escape pressed inside the settings or the export popover closes it; other keys stay inside', () => {
    fakeBridge({ agent_status: status() });
    const prefs = new Prefs();
    const ui = new UiState(prefs);
    const docs = new Documents({ toast: () => {}, typing: () => {}, opened: () => {} });
    cleanup.push(bindCommands({ docs, ui, editor: { undo: () => {}, redo: () => {} } }));
    const settings = place(SettingsPopover, { prefs, ui, ai: new AiStore(), onImported: () => {} });
    const exporting = place(ExportPopover, {
      get open() {
        return ui.exportOpen;
      },
      prefs, currentPath: '/w/a.md', workspace: '/w', onExport: () => {}, onError: () => {},
    });
    let reached: string[] = [];
    const listen = (e: KeyboardEvent) => reached.push(e.key);
    window.addEventListener('keydown', listen);
    cleanup.push(() => window.removeEventListener('keydown', listen));
    const press = (el: Element, key: string) => el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));

    ui.toggleSettings();
    flushSync();
    press(settings.querySelector('.fold-hit')!, 'a');
    expect([ui.settingsOpen, reached]).toEqual([true, []]);
    press(settings.querySelector('.fold-hit')!, 'Escape');
    expect([ui.settingsOpen, reached]).toEqual([false, ['Escape']]);

    reached = [];
    ui.openExportPopover(true);
    flushSync();
    press(exporting.querySelector('.ex-chip')!, ' ');
    expect([ui.exportOpen, reached]).toEqual([true, []]);
    press(exporting.querySelector('.ex-chip')!, 'Escape');
    expect([ui.exportOpen, reached]).toEqual([false, ['Escape']]);
  });

  it('the guide closes by its button, its backdrop and Escape, and not by a click inside', () => {
    let open = $state(true);
    const el = place(SyntaxGuide, {
      get open() {
        return open;
      },
      onClose: () => (open = false),
    });
    const reopen = () => {
      open = true;
      flushSync();
    };
    expect(el.querySelector('.syn-modal')!.getAttribute('aria-label')).toBe('语法指引');
    expect([...el.querySelectorAll('.syn-rail button')].map((b) => b.textContent)).toEqual(['基础格式', '章内链接', '代码', '数学公式', '列表 / 任务', '表格 / 脚注', '图片', '快捷键']);
    el.querySelector<HTMLElement>('.syn-content')!.click();
    flushSync();
    expect(el.querySelector('.syn-modal')).not.toBeNull();
    el.querySelector<HTMLButtonElement>('.syn-close')!.click();
    flushSync();
    expect(el.querySelector('.syn-scrim')).toBeNull();
    reopen();
    el.querySelector<HTMLElement>('.syn-scrim')!.click();
    flushSync();
    expect(el.querySelector('.syn-scrim')).toBeNull();
    reopen();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    flushSync();
    expect(el.querySelector('.syn-scrim')).toBeNull();
  });
});
