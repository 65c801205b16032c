import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { setBridge, type Bridge } from '../src/lib/bridge';
import { isNewer, UpdateStore, updateStore } from '../src/lib/updates.svelte';
import AboutPopover from '../src/components/AboutPopover.svelte';
import UpdateBadge from '../src/components/UpdateBadge.svelte';
import type { UpdateInfo } from '../src/lib/types';

/** A native side that answers the update check, the version call and usage reports. */
class NetworkNative implements Bridge {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  manifest: UpdateInfo | null | string = null; // a string: the check fails with that text
  version = '0.3.9';
  invoke(cmd: string, args: object): Promise<unknown> {
    this.calls.push({ cmd, args: args as Record<string, unknown> });
    if (cmd === 'check_update') return typeof this.manifest === 'string' ? Promise.reject(this.manifest) : Promise.resolve(this.manifest);
    if (cmd === 'app_version') return Promise.resolve(this.version);
    return Promise.resolve(null);
  }
  listen(): () => void {
    return () => {};
  }
  ready(): void {}
  reports(): string[] {
    return this.calls.filter((c) => c.cmd === 'report_event').map((c) => `${c.args.event} ${c.args.version}`);
  }
  consents(): unknown[] {
    return this.calls.filter((c) => c.cmd === 'report_consent').map((c) => c.args.on);
  }
  opened(): unknown[] {
    return this.calls.filter((c) => c.cmd === 'open_external').map((c) => c.args.raw);
  }
}

const release = (version: string, notes: string | null = null): UpdateInfo => ({ version, url: `https://dl/${version}`, notes, pubDate: null });

let native: NetworkNative;
beforeEach(() => {
  native = new NetworkNative();
  setBridge(native);
  localStorage.clear();
});
afterEach(() => {
  setBridge(null);
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('isNewer', () => {
  const cases: [string, string, boolean][] = [
    ['0.3.10', '0.3.9', true],
    ['0.3.9', '0.3.10', false],
    ['1.0', '1.0.0', false],
    ['1.0.0', '1.0', false],
    ['1.0.1', '1.0', true],
    ['2', '1.99.99', true],
    ['0.4.0-beta', '0.3.9', true],
    ['1.2.3rc1', '1.2.3', false],
    ['v2.0', '1.0', false],
    ['', '0.0.0', false],
  ];
  it.each(cases)('%s newer than %s: %s', (a, b, newer) => expect(isNewer(a, b)).toBe(newer));
});

describe('UpdateStore', () => {
  const cases: [string, UpdateInfo | null | string, boolean, string | null, string][] = [
    ['a newer release', release('0.4.0'), true, null, '发现新版本 0.4.0，正在打开下载…'],
    ['the running version', release('0.3.9'), false, null, '已是最新版本'],
    ['an older release', release('0.2.0'), false, null, '已是最新版本'],
    ['no manifest', null, false, null, '已是最新版本'],
    ['a failed check', 'error decoding response body', false, 'error decoding response body', '检查更新失败：error decoding response body'],
  ];
  it.each(cases)('%s', async (_name, manifest, available, error, toast) => {
    native.manifest = manifest;
    const store = new UpdateStore();
    const toasts: string[] = [];
    await store.manualCheck((t) => toasts.push(t));
    expect(store.available).toBe(available);
    expect(store.error).toBe(error);
    expect(store.checking).toBe(false);
    expect(toasts).toEqual([toast]);
    expect(native.opened()).toEqual(available ? ['https://dl/0.4.0'] : []);
  });

  it('keeps a dismissed badge hidden until a newer version turns up', async () => {
    const store = new UpdateStore();
    native.manifest = release('0.4.0');
    await store.checkForUpdate();
    store.dismiss();
    expect(store.dismissed).toBe(true);
    await store.checkForUpdate();
    expect(store.dismissed).toBe(true);
    native.manifest = release('0.4.1');
    await store.checkForUpdate();
    expect(store.dismissed).toBe(false);
    expect(store.dismissedVersion).toBe(null);
  });

  it('reports a failing version call as a failed check', async () => {
    native.manifest = release('0.4.0');
    native.invoke = (cmd: string) => (cmd === 'app_version' ? Promise.reject('no version') : Promise.resolve(release('0.4.0')));
    const store = new UpdateStore();
    await store.checkForUpdate();
    expect(store.available).toBe(false);
    expect(store.error).toBe('no version');
  });
});

describe('the update badge', () => {
  it('shows the version and notes, opens the download and closes for this version', async () => {
    native.manifest = release('0.4.0', '修复保存');
    await updateStore.checkForUpdate();
    const target = document.createElement('div');
    document.body.append(target);
    const badge = mount(UpdateBadge, { target, props: {} });
    flushSync();
    const shown = target.querySelector('.update-badge') as HTMLElement;
    expect(shown.title).toBe('发现新版本 0.4.0：修复保存');
    expect(target.querySelector('.ub-open')!.textContent).toBe('新版本 0.4.0');
    (target.querySelector('.ub-open') as HTMLButtonElement).click();
    await Promise.resolve();
    expect(native.opened()).toEqual(['https://dl/0.4.0']);
    (target.querySelector('.ub-x') as HTMLButtonElement).click();
    flushSync();
    expect(target.querySelector('.update-badge')).toBeNull();
    unmount(badge);
  });
});

describe('startTelemetry', () => {
  // Each case is a fresh page: the module is loaded anew (components stay with the first load).
  async function freshPage() {
    vi.resetModules();
    const bridge = await import('../src/lib/bridge');
    bridge.setBridge(native);
    return import('../src/lib/telemetry');
  }
  const settle = () => vi.advanceTimersByTimeAsync(0);

  it('reports launch, heartbeats every five minutes and close on unload while statistics are on', async () => {
    vi.useFakeTimers();
    const { startTelemetry, setStatsEnabled, HEARTBEAT_MS } = await freshPage();
    startTelemetry();
    startTelemetry();
    await settle();
    expect(native.reports()).toEqual(['launch 0.3.9']);
    await vi.advanceTimersByTimeAsync(2 * HEARTBEAT_MS);
    expect(native.reports()).toEqual(['launch 0.3.9', 'heartbeat 0.3.9', 'heartbeat 0.3.9']);
    // Switched off during the run: no more heartbeats and no close.
    setStatsEnabled(false);
    expect(localStorage.getItem('scrivlane-anon-stats')).toBe('0');
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS);
    window.dispatchEvent(new Event('pagehide'));
    await settle();
    expect(native.reports()).toHaveLength(3);
    // The native side hears the switch too: its own closing report at quit obeys it.
    expect(native.consents()).toEqual([true, false]);
    setStatsEnabled(true);
    window.dispatchEvent(new Event('pagehide'));
    await settle();
    expect(native.reports().at(-1)).toBe('close 0.3.9');
  });

  it('sends nothing for the whole page when statistics were off at the start', async () => {
    vi.useFakeTimers();
    localStorage.setItem('scrivlane-anon-stats', '0');
    const { startTelemetry, setStatsEnabled, HEARTBEAT_MS } = await freshPage();
    startTelemetry();
    expect(native.consents()).toEqual([false]);
    setStatsEnabled(true);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 2);
    window.dispatchEvent(new Event('pagehide'));
    await settle();
    expect(native.reports()).toEqual([]);
  });
});

describe('AboutPopover', () => {
  it('opens on its main view, shows the version once answered and flips the statistics switch', async () => {
    const props = $state({ open: false, onClose: vi.fn(), onToast: vi.fn() });
    const target = document.createElement('div');
    document.body.append(target);
    const about = mount(AboutPopover, { target, props });
    flushSync();
    const pop = target.querySelector('.about-pop') as HTMLElement;
    expect(pop.classList.contains('open')).toBe(false);
    props.open = true;
    flushSync();
    expect(pop.getAttribute('aria-label')).toBe('关于 Scrivlane');
    expect(target.querySelector('.about-version')!.textContent).toBe('v…');
    await Promise.resolve();
    flushSync();
    expect(target.querySelector('.about-version')!.textContent).toBe('v0.3.9');

    (target.querySelector('.about-terms-link') as HTMLButtonElement).click();
    flushSync();
    expect(pop.classList.contains('terms')).toBe(true);
    const sw = target.querySelector('[role=switch]') as HTMLButtonElement;
    expect(sw.classList.contains('on')).toBe(true);
    sw.click();
    flushSync();
    expect(sw.classList.contains('on')).toBe(false);
    expect(localStorage.getItem('scrivlane-anon-stats')).toBe('0');
    expect(target.querySelector('iframe')!.getAttribute('src')).toBe('/privacy.html');

    pop.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(props.onClose).toHaveBeenCalled();
    props.open = false;
    flushSync();
    props.open = true;
    flushSync();
    expect(pop.classList.contains('terms')).toBe(false);
    unmount(about);
  });
});
