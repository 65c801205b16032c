// The model providers the assistant can talk to, where each one's requests go and which
// model it uses when none is typed.

export type ProviderId = 'anthropic' | 'openai' | 'openrouter' | 'openai_compat' | 'local';

export interface Provider {
  id: ProviderId;
  label: string;
  defaultModel: string;
}

export const PROVIDERS: readonly Provider[] = [
  { id: 'anthropic', label: 'Anthropic', defaultModel: 'claude-3-5-sonnet-20241022' },
  { id: 'openai', label: 'OpenAI', defaultModel: 'gpt-4o-mini' },
  { id: 'openrouter', label: 'OpenRouter', defaultModel: 'openai/gpt-4o-mini' },
  { id: 'openai_compat', label: 'OpenAI 兼容', defaultModel: '' },
  { id: 'local', label: '本地模型', defaultModel: 'llama3' },
];

export const LOCAL_BASE_URL = 'http://localhost:11434';

const PUBLIC_ENDPOINTS: Partial<Record<ProviderId, string>> = {
  anthropic: 'https://api.anthropic.com/v1/messages',
  openai: 'https://api.openai.com/v1/chat/completions',
  openrouter: 'https://openrouter.ai/api/v1/chat/completions',
};

export function providerOf(id: string): Provider {
  return PROVIDERS.find((p) => p.id === id) ?? PROVIDERS[0];
}

export function isProviderId(id: unknown): id is ProviderId {
  return PROVIDERS.some((p) => p.id === id);
}

export function defaultModelFor(id: ProviderId): string {
  return providerOf(id).defaultModel;
}

/** What a backend needs to reach a provider. `localBaseUrl` is the custom endpoint for "openai_compat". */
export interface ProviderConfig {
  provider: ProviderId;
  apiKey: string;
  model: string;
  localBaseUrl: string;
}

export function endpointFor(cfg: Pick<ProviderConfig, 'provider' | 'localBaseUrl'>): string {
  switch (cfg.provider) {
    case 'openai_compat': {
      const base = cfg.localBaseUrl.trim().replace(/\/+$/, '');
      return /\/chat\/completions$/i.test(base) ? base : base + '/v1/chat/completions';
    }
    case 'local':
      return cfg.localBaseUrl.replace(/\/$/, '') + '/v1/chat/completions';
    default:
      return PUBLIC_ENDPOINTS[cfg.provider]!;
  }
}

/** Enough is filled in to try the credentials. */
export function credentialsComplete(f: { provider: ProviderId; key: string; customEndpoint: string; model: string }): boolean {
  if (f.provider === 'local') return true;
  if (f.key.trim() === '') return false;
  return f.provider !== 'openai_compat' || (f.customEndpoint.trim() !== '' && f.model.trim() !== '');
}
