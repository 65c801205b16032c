// Types of the local model providers the tests start (mockProvider.mjs).
export const PIECES: string[];
export const RESULT: string;
export const CAPTURED: { messages: string[]; chat: string[] };
export const HTTP_401_BODY: string;
export interface ProviderRequest {
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: Record<string, unknown>;
}
export function startMockProvider(opts?: { slowMs?: number }): Promise<{ origin: string; requests: ProviderRequest[]; close(): Promise<void> }>;
