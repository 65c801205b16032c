// The settings' conversation-capture section: the status the native side reports, the first
// switch-on's confirmation, and the one-time import of past conversations.
import * as native from '../bridge';
import { loadFlag, saveFlag } from '../storage';
import type { AgentCaptured, AgentStatus } from '../types';

/** The first switch-on was confirmed: later ones need no confirmation. */
const AGENT_OK = 'agent-ok';

export interface CaptureCommands {
  status(): Promise<AgentStatus>;
  setEnabled(enabled: boolean): Promise<AgentStatus>;
  importHistory(): Promise<AgentCaptured>;
}

const nativeCommands: CaptureCommands = {
  status: native.agentStatus,
  setEnabled: native.agentSetEnabled,
  importHistory: native.agentImportHistory,
};

/** The notice after a capture pass (`history` false) or the history import: what was archived and
 * what failed, which the native side keeps to try again. */
export function capturedText({ notes, failed }: AgentCaptured, history: boolean): string {
  const what = history ? '历史对话' : '对话';
  if (failed === 0) return notes.length > 0 || !history ? `已归档 ${notes.length} 篇${what}` : '没有可导入的历史对话';
  const retry = history ? '可再次导入' : '稍后自动重试';
  if (notes.length === 0) return `${failed} 篇${what}归档失败，${retry}`;
  return `已归档 ${notes.length} 篇${what}，${failed} 篇归档失败，${retry}`;
}

export const EMPTY_STATUS: AgentStatus = { enabled: false, ready: false, pending: 0, sources: [] };

export class CaptureState {
  status = $state<AgentStatus>(EMPTY_STATUS);
  helpShown = $state(false);
  confirming = $state(false);
  importing = $state(false);
  gridOpen = $state(false);

  constructor(
    private readonly toast: (text: string) => void,
    private readonly onImported: () => void,
    private readonly commands: CaptureCommands = nativeCommands,
  ) {}

  /** Asked at every opening of the settings; a failure keeps what is shown. */
  async refresh(): Promise<void> {
    try {
      this.status = await this.commands.status();
    } catch {
      /* the last status stays */
    }
  }

  /** The switch: off at once; on at once after a first confirmed switch-on, else the confirmation. */
  clickSwitch(): Promise<void> | void {
    if (this.status.enabled) return this.switchTo(false);
    if (loadFlag(AGENT_OK) === true) return this.switchTo(true);
    this.confirming = true;
  }

  async switchTo(enabled: boolean): Promise<void> {
    this.confirming = false;
    try {
      this.status = await this.commands.setEnabled(enabled);
      this.toast(enabled ? '对话收集已开启' : '对话收集已关闭');
      if (enabled) saveFlag(AGENT_OK, true);
    } catch (e) {
      this.toast(native.errorText(e));
    }
  }

  async importHistory(): Promise<void> {
    this.importing = true;
    try {
      const made = await this.commands.importHistory();
      await this.refresh();
      this.onImported();
      this.toast(capturedText(made, true));
    } catch (e) {
      this.toast(native.errorText(e));
    } finally {
      this.importing = false;
    }
  }

  /** The disclosure row's words. */
  get summary(): string {
    const s = this.status;
    if (s.enabled && s.pending === 0) return '历史对话全部归档';
    return `${s.sources.length} 个来源 · ${s.sources.filter((x) => x.ready).length} 个就绪`;
  }
}
