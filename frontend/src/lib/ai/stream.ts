// Reading a provider's streamed answer: server-sent events, one JSON record per "data:" line.
// "messages" is the protocol of the "anthropic" provider, "chat" that of chat completions.
import type { ProviderId } from './providers';

export type StreamProtocol = 'messages' | 'chat';

export const protocolOf = (provider: ProviderId): StreamProtocol => (provider === 'anthropic' ? 'messages' : 'chat');

export interface StreamState {
  protocol: StreamProtocol;
  decoder: TextDecoder;
  /** The unfinished last line, kept for the next chunk. */
  rest: string;
  /** The provider said the answer is whole. */
  complete: boolean;
  /** "[DONE]" was read: whatever follows is not read. */
  stopped: boolean;
  /** The provider's error event; the pieces before it are still handed on. */
  failure: string | null;
}

export const CUT_MESSAGE = '模型回复中断，结果不完整';

export function newStreamState(protocol: StreamProtocol): StreamState {
  return { protocol, decoder: new TextDecoder('utf-8'), rest: '', complete: false, stopped: false, failure: null };
}

const firstChars = (text: string, n: number) => [...text].slice(0, n).join('');

export function httpFailure(status: number, body: string): string {
  return `模型请求失败（HTTP ${status}）` + (body !== '' ? '：' + firstChars(body, 200) : '');
}

function providerError(record: Record<string, unknown>): string | null {
  const error = record.error as { message?: unknown } | string | undefined;
  if (error === undefined || error === null) return null;
  const message = typeof error === 'string' ? error : typeof error.message === 'string' ? error.message : JSON.stringify(error);
  return '模型返回错误：' + message;
}

/** The text piece of one event, or null; an error event becomes the state's failure. */
function pieceOf(state: StreamState, record: Record<string, unknown>): string | null {
  if (state.protocol === 'messages') {
    if (record.type === 'error') {
      state.failure = providerError(record) ?? '模型返回错误';
      return null;
    }
    if (record.type === 'message_stop') state.complete = true;
    if (record.type !== 'content_block_delta') return null;
    const text = (record.delta as { text?: unknown } | undefined)?.text;
    return typeof text === 'string' ? text : null;
  }
  state.failure = providerError(record);
  if (state.failure !== null) return null;
  const choice = (record.choices as { delta?: { content?: unknown }; finish_reason?: unknown }[] | undefined)?.[0];
  if (choice?.finish_reason) state.complete = true;
  const content = choice?.delta?.content;
  return typeof content === 'string' ? content : null;
}

function takeLine(state: StreamState, raw: string, out: string[]): void {
  const line = raw.trim();
  if (!line.startsWith('data:')) return;
  const data = line.slice(5).trim();
  if (data === '[DONE]') {
    state.complete = true;
    state.stopped = true;
    return;
  }
  let record: unknown;
  try {
    record = JSON.parse(data);
  } catch {
    return;
  }
  if (typeof record !== 'object' || record === null) return;
  const piece = pieceOf(state, record as Record<string, unknown>);
  if (piece) out.push(piece);
}

/** The pieces of text that these bytes complete, in order. */
export function feed(state: StreamState, bytes: Uint8Array): string[] {
  const out: string[] = [];
  if (state.stopped || state.failure !== null) return out;
  const lines = (state.rest + state.decoder.decode(bytes, { stream: true })).split('\n');
  state.rest = lines.pop()!;
  for (const line of lines) {
    takeLine(state, line, out);
    if (state.stopped || state.failure !== null) break;
  }
  return out;
}

/** The body ended (or the provider failed): an unfinished answer is an error, never a result. */
export function finish(state: StreamState): void {
  if (state.failure !== null) throw new Error(state.failure);
  if (!state.complete) throw new Error(CUT_MESSAGE);
}

/** The answer's text pieces as they arrive. Fails on a non-2xx status, an error event or a cut stream. */
export async function* readStream(response: Response, protocol: StreamProtocol): AsyncGenerator<string> {
  if (!response.ok) {
    const body = await response.text().catch(() => '');
    throw new Error(httpFailure(response.status, body));
  }
  if (!response.body) throw new Error(CUT_MESSAGE);
  const reader = response.body.getReader();
  const state = newStreamState(protocol);
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (e) {
        throw new Error(`${CUT_MESSAGE}（${e instanceof Error ? e.message : String(e)}）`);
      }
      if (chunk.done) break;
      yield* feed(state, chunk.value);
      if (state.stopped || state.failure !== null) break;
    }
    finish(state);
  } finally {
    reader.cancel().catch(() => undefined);
  }
}
