// Model providers on 127.0.0.1 for the tests: one speaking the messages protocol, one chat
// completions, each answering in the providers' own event-stream format. The request's model
// name picks the behaviour: "ok", "slow" (a piece every `slowMs`), "hang" (one piece, then
// silence), "cut" (the connection dropped half-way), "http-401", "event-error" (the messages
// protocol's error event), "done-then-more" (chat: data after "[DONE]").
import { createServer } from 'node:http';

/** What the captured streams below say, piece by piece. */
export const PIECES = ['晨光', '落在窗台上，', '我们', '开始新的一天 👋', '。'];
export const RESULT = PIECES.join('');

const messageEvents = (pieces) => [
  'event: message_start\ndata: {"type":"message_start","message":{"id":"msg_01XFDUDYJgAACzvnptvVoYEL","type":"message","role":"assistant","content":[],"model":"claude-3-5-sonnet-20241022","stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":25,"output_tokens":1}}}\n\n',
  'event: content_block_start\ndata: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}}\n\n',
  'event: ping\ndata: {"type": "ping"}\n\n',
  ...pieces.map((text) => `event: content_block_delta\ndata: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":${JSON.stringify(text)}}}\n\n`),
  'event: content_block_stop\ndata: {"type":"content_block_stop","index":0}\n\n',
  'event: message_delta\ndata: {"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":15}}\n\n',
  'event: message_stop\ndata: {"type":"message_stop"}\n\n',
];

const chunk = (delta, finish) =>
  `data: {"id":"chatcmpl-AQ1bW5jU0Xc3","object":"chat.completion.chunk","created":1730793840,"model":"gpt-4o-mini-2024-07-18","system_fingerprint":"fp_0ba0d124f1","choices":[{"index":0,"delta":${JSON.stringify(delta)},"logprobs":null,"finish_reason":${JSON.stringify(finish)}}]}\n\n`;

const chatEvents = (pieces) => [
  chunk({ role: 'assistant', content: '', refusal: null }, null),
  ...pieces.map((content) => chunk({ content }, null)),
  chunk({}, 'stop'),
  'data: [DONE]\n\n',
];

/** The two protocols' streams of `PIECES`, event by event, as the providers send them. */
export const CAPTURED = { messages: messageEvents(PIECES), chat: chatEvents(PIECES) };

export const HTTP_401_BODY = '{"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}}';

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-headers': 'content-type, authorization, x-api-key, anthropic-version, anthropic-dangerous-direct-browser-access',
  'access-control-allow-methods': 'POST, OPTIONS',
};

const wait = (ms) => new Promise((r) => setTimeout(r, ms));

/** Starts the server; `requests` records each request's path, headers and parsed body. */
export async function startMockProvider({ slowMs = 150 } = {}) {
  const requests = [];
  const server = createServer((req, res) => {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, CORS);
      res.end();
      return;
    }
    let raw = '';
    req.on('data', (d) => (raw += d));
    req.on('end', async () => {
      let body = {};
      try {
        body = JSON.parse(raw);
      } catch {
        /* recorded as empty */
      }
      requests.push({ path: req.url, headers: req.headers, body });
      const protocol = req.url.endsWith('/v1/messages') ? 'messages' : req.url.endsWith('/chat/completions') ? 'chat' : null;
      if (protocol === null) {
        res.writeHead(404, { ...CORS, 'content-type': 'text/plain' });
        res.end('no such endpoint');
        return;
      }
      const behaviour = body.model ?? 'ok';
      if (behaviour === 'http-401') {
        res.writeHead(401, { ...CORS, 'content-type': 'application/json' });
        res.end(HTTP_401_BODY);
        return;
      }
      if (body.stream === false) {
        res.writeHead(200, { ...CORS, 'content-type': 'application/json' });
        res.end('{"id":"x","choices":[{"message":{"role":"assistant","content":"p"}}]}');
        return;
      }
      const events = protocol === 'messages' ? messageEvents(PIECES) : chatEvents(PIECES);
      res.writeHead(200, { ...CORS, 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
      res.on('error', () => undefined);
      const write = (text) => !res.destroyed && res.write(text);
      switch (behaviour) {
        case 'slow':
          for (const e of events) {
            write(e);
            await wait(slowMs);
          }
          res.end();
          return;
        case 'hang':
          events.slice(0, 4).forEach(write);
          req.socket.on('close', () => res.destroy());
          return;
        case 'cut':
          events.slice(0, 4).forEach(write);
          await wait(50);
          res.destroy();
          return;
        case 'event-error':
          events.slice(0, 4).forEach(write);
          write('event: error\ndata: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}\n\n');
          res.end();
          return;
        case 'done-then-more':
          events.forEach(write);
          write(chunk({ content: '多出来的' }, null));
          res.end();
          return;
        default:
          // Cut across event and character boundaries, as a network would.
          {
            const bytes = Buffer.from(events.join(''));
            for (let at = 0; at < bytes.length; at += 37) {
              write(bytes.subarray(at, at + 37));
              await wait(1);
            }
          }
          res.end();
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}
