// The update notice: asks the native update check for the newest release and decides whether it
// is newer than the running version. Nothing here is stored; a dismissal lasts for the page.
import * as native from './bridge';
import { errorText } from './bridge';
import type { UpdateInfo } from './types';

/** Dotted versions compared piece by piece; a piece not starting with digits, or missing, is 0. */
export function isNewer(a: string, b: string): boolean {
  const pa = a.split('.');
  const pb = b.split('.');
  const piece = (p: string | undefined) => {
    const digits = /^\d+/.exec(p ?? '');
    return digits ? Number(digits[0]) : 0;
  };
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = piece(pa[i]);
    const y = piece(pb[i]);
    if (x !== y) return x > y;
  }
  return false;
}

export class UpdateStore {
  latest = $state<UpdateInfo | null>(null);
  available = $state(false);
  checking = $state(false);
  error = $state<string | null>(null);
  dismissedVersion = $state<string | null>(null);

  get dismissed(): boolean {
    return this.available && this.latest?.version === this.dismissedVersion;
  }

  async checkForUpdate(): Promise<void> {
    this.checking = true;
    this.error = null;
    try {
      this.latest = await native.checkUpdate();
      if (this.latest) {
        this.available = isNewer(this.latest.version, await native.appVersion());
        if (this.available && this.latest.version !== this.dismissedVersion) this.dismissedVersion = null;
      } else {
        this.available = false;
      }
    } catch (e) {
      this.error = errorText(e);
      this.available = false;
    } finally {
      this.checking = false;
    }
  }

  dismiss(): void {
    if (this.latest) this.dismissedVersion = this.latest.version;
  }

  async openDownload(): Promise<void> {
    if (!this.latest?.url) return;
    try {
      await native.openExternal(this.latest.url);
    } catch (e) {
      this.error = errorText(e);
    }
  }

  /** The about page's and the settings' "检查更新": always tells the user what came of it. */
  async manualCheck(toast: (text: string) => void): Promise<void> {
    await this.checkForUpdate();
    if (this.available && this.latest) {
      toast(`发现新版本 ${this.latest.version}，正在打开下载…`);
      await this.openDownload();
    } else if (this.error) {
      toast(`检查更新失败：${this.error}`);
    } else {
      toast('已是最新版本');
    }
  }
}

export const updateStore = new UpdateStore();
