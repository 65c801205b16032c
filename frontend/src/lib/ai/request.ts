// The HTTP request each provider expects, as fetch takes it.
import type { ChatMessages } from './actions';
import { endpointFor, type ProviderConfig } from './providers';

/** Local servers ignore the token but some refuse a request without one. */
export const LOCAL_PLACEHOLDER_KEY = 'ollama';

export interface ProviderRequest {
  url: string;
  headers: Record<string, string>;
  body: string;
}

export function buildRequest(cfg: ProviderConfig, messages: ChatMessages, opts: { stream: boolean; maxTokens?: number }): ProviderRequest {
  const url = endpointFor(cfg);
  if (cfg.provider === 'anthropic') {
    return {
      url,
      headers: {
        'content-type': 'application/json',
        'x-api-key': cfg.apiKey,
        'anthropic-version': '2023-06-01',
        // The page calls the provider itself; without this the provider refuses the browser's request.
        'anthropic-dangerous-direct-browser-access': 'true',
      },
      body: JSON.stringify({
        model: cfg.model,
        max_tokens: opts.maxTokens ?? 1500,
        system: messages.system,
        messages: [{ role: 'user', content: messages.user }],
        stream: opts.stream,
      }),
    };
  }
  return {
    url,
    headers: { 'content-type': 'application/json', authorization: 'Bearer ' + (cfg.apiKey === '' ? LOCAL_PLACEHOLDER_KEY : cfg.apiKey) },
    body: JSON.stringify({
      model: cfg.model,
      ...(opts.maxTokens !== undefined ? { max_tokens: opts.maxTokens } : {}),
      stream: opts.stream,
      messages: [
        { role: 'system', content: messages.system },
        { role: 'user', content: messages.user },
      ],
    }),
  };
}
