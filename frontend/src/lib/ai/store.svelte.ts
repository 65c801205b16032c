// The assistant's state: its settings (kept natively), the drawer's request, the running
// generation and its result, and the credential check.
import * as native from '../bridge';
import { storageGet, storageRemove } from '../storage';
import type { ByokConfig } from '../types';
import { actionOf, grewTooMuch, type AiActionId, type AiRequest, type ApplyMode } from './actions';
import { planApply, type ApplyTarget, type EditorNow, type TextChange } from './apply';
import { DirectBackend, MockBackend, type AiBackend, type AiSendPreview } from './backend';
import { LOCAL_BASE_URL, defaultModelFor, isProviderId, type ProviderId } from './providers';

const LEGACY_KEY = 'scrivlane-ai-cfg';
export const GROWTH_MESSAGE = 'AI 返回异常（膨胀超过 3 倍），已拒绝自动应用';

export type VerifyState = 'idle' | 'checking' | 'ok' | 'fail';

/** The editor as the assistant reaches it. */
export interface AiEditor {
  /** The document shown now, compared by identity; null when none is open. */
  doc(): unknown;
  text(): string;
  readOnly(): boolean;
  caret(): number;
  /** A change made as the user's own: it is sent, saved and undoable. */
  change(c: TextChange): void;
}

/** The native commands the store uses; tests hand in their own. */
export interface AiNative {
  load(): Promise<ByokConfig | null>;
  save(cfg: ByokConfig & { customEndpoint: string }): Promise<unknown>;
  capabilities(): Promise<boolean>;
}

const bridgeNative: AiNative = { load: native.byokConfigLoad, save: native.byokConfigSave, capabilities: native.aiCapabilities };

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class AiStore {
  enabled = $state(false);
  provider = $state<ProviderId>('anthropic');
  keyDraft = $state('');
  model = $state('');
  localBaseUrl = $state(LOCAL_BASE_URL);
  customEndpoint = $state('');
  sendPreview = $state(true);

  action = $state<AiActionId>('polish');
  selection = $state('');
  custom = $state('');
  range = $state<{ from: number; to: number } | null>(null);
  docPath = $state<string | null>(null);

  streaming = $state(false);
  draft = $state('');
  preview = $state<AiSendPreview | null>(null);
  /** What went wrong with the generation; the result cannot be accepted while it is set. */
  error = $state<string | null>(null);
  /** Why the last accept did not apply; accepting may be tried again. */
  applyError = $state<string | null>(null);
  /** The result as a block of its own, offered when its text changed meanwhile. */
  blockOffer = $state<TextChange | null>(null);
  lastApplied = $state<string | null>(null);

  verifyState = $state<VerifyState>('idle');
  verifyMsg = $state('');
  verifySig = $state('');
  verifySeq = 0;

  /** Settings came from the native side (or the defaults stand); saving may begin. */
  loaded = $state(false);
  /** The settings as last loaded or saved. */
  private unchanged = '';

  readonly credSig = $derived(`${this.provider}|${this.keyDraft.trim()}|${this.model.trim()}|${this.customEndpoint.trim()}`);
  readonly verified = $derived(this.verifyState === 'ok' && this.verifySig === this.credSig);
  readonly busy = $derived(this.streaming || this.verifyState === 'checking');

  #panelOpen = $state(false);
  private capturedDoc: unknown = null;
  private frozen: ApplyTarget | null = null;
  private frozenMode: ApplyMode = 'replace';
  private cancelled = false;
  private active: AiBackend | null = null;
  private editor: AiEditor | null = null;
  private reportSaveError: (text: string) => void = () => {};

  constructor(
    private readonly nativeSide: AiNative = bridgeNative,
    private readonly direct = new DirectBackend(),
    private readonly mock: AiBackend = new MockBackend(),
  ) {}

  get panelOpen(): boolean {
    return this.#panelOpen;
  }
  set panelOpen(open: boolean) {
    if (!open) this.cancelStream();
    this.#panelOpen = open;
  }

  setEditor(editor: AiEditor | null): void {
    this.editor = editor;
  }

  async init(): Promise<void> {
    try {
      const record = (await this.nativeSide.load()) ?? (await this.migrateLegacy());
      if (record) this.take(record);
    } catch {
      /* the defaults stand */
    }
    // What is stored, or could not be read, is left as it is until the user changes something.
    this.unchanged = JSON.stringify(this.record());
    this.loaded = true;
    // The native side offers no models of its own; the answer only confirms it.
    await this.nativeSide.capabilities().catch(() => false);
  }

  /** Settings an earlier version kept in local storage move to the native side once. */
  private async migrateLegacy(): Promise<(ByokConfig & { customEndpoint?: string }) | null> {
    const raw = storageGet(LEGACY_KEY);
    if (raw === null) return null;
    let old: Record<string, unknown>;
    try {
      old = JSON.parse(raw);
    } catch {
      return null;
    }
    const record: ByokConfig = {
      provider: typeof old.provider === 'string' ? old.provider : 'anthropic',
      apiKey: typeof old.key === 'string' ? old.key : '',
      model: typeof old.model === 'string' ? old.model : '',
      localBaseUrl: typeof old.localBaseUrl === 'string' ? old.localBaseUrl : LOCAL_BASE_URL,
      enabled: Boolean(old.enabled),
      sendPreview: typeof old.sendPreview === 'boolean' ? old.sendPreview : true,
    };
    try {
      await this.nativeSide.save({ ...record, customEndpoint: '' });
      storageRemove(LEGACY_KEY);
    } catch {
      /* kept for the next start */
    }
    return record;
  }

  private take(r: Partial<ByokConfig> & { customEndpoint?: string }): void {
    this.provider = isProviderId(r.provider) ? r.provider : 'anthropic';
    this.keyDraft = r.apiKey ?? '';
    this.model = r.model ?? '';
    this.localBaseUrl = r.localBaseUrl ?? LOCAL_BASE_URL;
    this.customEndpoint = r.customEndpoint || r.localBaseUrl || '';
    this.enabled = Boolean(r.enabled);
    this.sendPreview = r.sendPreview ?? true;
  }

  private record(): ByokConfig & { customEndpoint: string } {
    return {
      provider: this.provider,
      apiKey: this.keyDraft,
      model: this.model,
      localBaseUrl: this.provider === 'openai_compat' ? this.customEndpoint.trim() : this.localBaseUrl,
      customEndpoint: this.customEndpoint,
      enabled: this.enabled,
      sendPreview: this.sendPreview,
    };
  }

  /** Stores the settings natively; a failure is reported each time, so it shows while the user types on. */
  private async save(record = this.record()): Promise<void> {
    try {
      await this.nativeSide.save(record);
    } catch (e) {
      this.reportSaveError(`AI 设置保存失败：${native.errorText(e)}`);
    }
  }

  /** Saves each change of a stored field once the settings are loaded; failures go to `report`. Returns the stop. */
  persistOnChange(report: (text: string) => void): () => void {
    this.reportSaveError = report;
    return $effect.root(() => {
      $effect(() => {
        const record = this.record();
        const json = JSON.stringify(record);
        if (!this.loaded || json === this.unchanged) return;
        this.unchanged = json;
        void this.save(record);
      });
    });
  }

  backendFor(): AiBackend {
    const key = this.keyDraft.trim();
    if (this.provider !== 'local' && key === '') return this.mock;
    const model = this.model.trim();
    this.direct.setConfig({
      provider: this.provider,
      apiKey: key,
      model: model !== '' ? model : defaultModelFor(this.provider),
      localBaseUrl: this.provider === 'openai_compat' ? this.customEndpoint.trim() : this.localBaseUrl,
    });
    return this.direct;
  }

  async verify(): Promise<void> {
    const sig = this.credSig;
    const seq = ++this.verifySeq;
    this.verifyState = 'checking';
    this.verifyMsg = '';
    await this.save();
    const backend = this.backendFor();
    this.active = backend;
    try {
      await backend.verify();
      if (seq !== this.verifySeq) return;
      this.verifySig = sig;
      this.verifyState = 'ok';
    } catch (e) {
      if (seq !== this.verifySeq) return;
      this.verifyState = 'fail';
      this.verifyMsg = messageOf(e);
    } finally {
      if (seq === this.verifySeq) this.active = null;
    }
  }

  captureSelection(text: string, from: number, to: number, docPath: string | null): void {
    this.cancelStream();
    this.selection = text;
    this.range = { from, to };
    this.docPath = docPath;
    this.capturedDoc = this.editor?.doc() ?? null;
  }

  private request(): AiRequest {
    return { action: this.action, selection: this.selection, custom: this.custom };
  }

  requestPreview(): void {
    this.preview = this.sendPreview ? this.backendFor().preview(this.request()) : null;
  }

  chooseAction(id: AiActionId): void {
    this.action = id;
    this.preview = null;
    this.draft = '';
    this.error = null;
    this.applyError = null;
    this.blockOffer = null;
  }

  /** What the result is for: the captured selection, else a new block at the caret of the document shown. */
  private freeze(): void {
    const editor = this.editor;
    const doc = editor?.doc() ?? null;
    const range = this.range;
    if (actionOf(this.action).needsSelection && range !== null && this.capturedDoc !== null) {
      this.frozen = { doc: this.capturedDoc, from: range.from, to: range.to, selection: this.selection };
      this.frozenMode = actionOf(this.action).apply;
    } else if (editor && doc !== null) {
      const caret = editor.caret();
      this.frozen = { doc, from: caret, to: caret, selection: '' };
      this.frozenMode = 'block';
    } else {
      this.frozen = null;
    }
  }

  async send(): Promise<void> {
    if (this.busy) return;
    const req = this.request();
    this.freeze();
    this.cancelled = false;
    this.streaming = true;
    this.draft = '';
    this.error = null;
    this.applyError = null;
    this.blockOffer = null;
    this.preview = null;
    this.lastApplied = null;
    const backend = this.backendFor();
    this.active = backend;
    try {
      for await (const piece of backend.send(req)) {
        if (this.cancelled) break;
        this.draft += piece;
      }
      if (!this.cancelled && grewTooMuch(req.action, req.selection, this.draft)) this.error = GROWTH_MESSAGE;
    } catch (e) {
      if (!this.cancelled) this.error = messageOf(e);
    } finally {
      if (this.cancelled) this.draft = '';
      this.streaming = false;
      this.cancelled = false;
      this.active = null;
    }
  }

  private editorNow(): EditorNow | null {
    const editor = this.editor;
    const doc = editor?.doc() ?? null;
    return editor && doc !== null ? { doc, text: editor.text(), readOnly: editor.readOnly() } : null;
  }

  accept(): void {
    if (this.error !== null || this.streaming) return;
    const plan = planApply(this.draft, this.frozenMode, this.frozen, this.editorNow());
    this.applyError = null;
    this.blockOffer = null;
    if (plan.kind === 'refuse') this.applyError = plan.message;
    else if (plan.kind === 'ask') {
      this.applyError = plan.message;
      this.blockOffer = plan.block;
    } else if (plan.kind === 'apply') this.applied(plan.change);
  }

  /** The user chose to keep both: the result goes in after the paragraph, nothing is replaced. */
  insertAsBlock(): void {
    const frozen = this.frozen;
    const now = this.editorNow();
    if (this.blockOffer === null || frozen === null || now === null) return;
    const at = Math.min(frozen.to, now.text.length);
    const plan = planApply(this.draft, 'block', { doc: frozen.doc, from: at, to: at, selection: '' }, now);
    if (plan.kind === 'apply') this.applied(plan.change);
    else if (plan.kind === 'refuse') this.applyError = plan.message;
  }

  private applied(change: TextChange): void {
    this.editor!.change(change);
    this.lastApplied = this.draft;
    this.draft = '';
    this.selection = '';
    this.frozen = null;
    this.applyError = null;
    this.blockOffer = null;
    this.panelOpen = false;
  }

  reject(): void {
    this.draft = '';
    this.error = null;
    this.applyError = null;
    this.blockOffer = null;
  }

  cancelStream(): void {
    if (this.streaming) this.cancelled = true;
    else if (this.verifyState === 'checking') {
      this.verifySeq++;
      this.verifyState = 'idle';
    } else return;
    this.active?.cancel();
    this.active = null;
  }
}

