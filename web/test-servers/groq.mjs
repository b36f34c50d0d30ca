// A loopback stand-in for the speech and chat provider's OpenAI-compatible API, for unit, browser
// and whole-program tests. Plain Node, no dependencies, port 0.
//
//   const groq = await startGroqServer();
//   groq.answer('POST /openai/v1/audio/transcriptions', { status: 429, headers: { 'retry-after': '2' } });
//   ... requests go to groq.url ...
//   groq.requests  // every request but preflights, with the multipart fields parsed
//   await groq.close();
//
// Each route answers from its queue of scripted answers, else with its default. An answer is
// { status = 200, json | text, headers = {}, delayMs = 0, requestId }. Browsers reach it from
// other origins (pages are quillo://localhost), so every preflight is answered as the real service
// does: any Origin, the requested headers, and the request id and retry headers exposed.
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

export const TRANSCRIPTIONS_ROUTE = 'POST /openai/v1/audio/transcriptions';
export const MODELS_ROUTE = 'GET /openai/v1/models';

const EXPOSED_HEADERS = 'x-request-id, retry-after, retry-after-ms';

// Parses a multipart/form-data body into its fields, in order: { name, value } for text fields,
// { name, filename, contentType, bytes } for files.
export function parseMultipart(body, contentType) {
  const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType ?? '');
  if (!match) throw new Error('multipart body without a boundary');
  const delimiter = Buffer.from(`--${match[1] ?? match[2]}`);
  const fields = [];
  let start = body.indexOf(delimiter);
  while (start >= 0) {
    const afterDelimiter = start + delimiter.length;
    if (body.subarray(afterDelimiter, afterDelimiter + 2).toString() === '--') break;
    const next = body.indexOf(delimiter, afterDelimiter);
    if (next < 0) throw new Error('multipart body without a closing delimiter');
    const part = body.subarray(afterDelimiter + 2, next - 2); // past CRLF, before CRLF
    const headerEnd = part.indexOf('\r\n\r\n');
    const headers = Object.fromEntries(
      part
        .subarray(0, headerEnd)
        .toString('utf8')
        .split('\r\n')
        .map((line) => [line.slice(0, line.indexOf(':')).trim().toLowerCase(), line.slice(line.indexOf(':') + 1).trim()]),
    );
    const content = part.subarray(headerEnd + 4);
    const disposition = headers['content-disposition'] ?? '';
    const name = /\bname="([^"]*)"/.exec(disposition)?.[1];
    const filename = /\bfilename="([^"]*)"/.exec(disposition)?.[1];
    fields.push(
      filename === undefined
        ? { name, value: content.toString('utf8') }
        : { name, filename, contentType: headers['content-type'], bytes: Buffer.from(content) },
    );
    start = next;
  }
  return fields;
}

function defaultRoutes(transcript) {
  return {
    [TRANSCRIPTIONS_ROUTE]: { json: { text: transcript, x_groq: { id: 'req_stub_transcription' } } },
    [MODELS_ROUTE]: { json: { object: 'list', data: [{ id: 'whisper-large-v3-turbo', object: 'model', owned_by: 'stub' }] } },
  };
}

// options: { transcript, routes } — routes adds or replaces default answers by "METHOD /path".
export async function startGroqServer(options = {}) {
  const defaults = { ...defaultRoutes(options.transcript ?? 'Hello from the stub.'), ...options.routes };
  const queues = new Map();
  const requests = [];
  const preflights = [];
  const waiters = [];

  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => handle(request, Buffer.concat(chunks), response));
  });

  function corsHeaders(request) {
    return { 'Access-Control-Allow-Origin': request.headers.origin ?? '*', 'Access-Control-Expose-Headers': EXPOSED_HEADERS, Vary: 'Origin' };
  }

  function handle(request, body, response) {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    if (request.method === 'OPTIONS') {
      preflights.push({ path, origin: request.headers.origin, method: request.headers['access-control-request-method'] });
      response
        .writeHead(204, {
          'Access-Control-Allow-Origin': request.headers.origin ?? '*',
          'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
          'Access-Control-Allow-Headers': request.headers['access-control-request-headers'] ?? '',
          'Access-Control-Max-Age': '600',
          Vary: 'Origin',
        })
        .end();
      return;
    }
    const route = `${request.method} ${path}`;
    const recorded = { route, method: request.method, path, headers: request.headers, body };
    const type = request.headers['content-type'] ?? '';
    if (type.startsWith('multipart/form-data')) {
      try {
        recorded.fields = parseMultipart(body, type);
      } catch (error) {
        recorded.parseError = error.message;
      }
    } else if (type.startsWith('application/json') && body.length > 0) {
      recorded.json = JSON.parse(body.toString('utf8'));
    }
    requests.push(recorded);
    for (const waiter of waiters.splice(0)) waiter();

    const answer = queues.get(route)?.shift() ?? defaults[route];
    if (!answer) {
      response.writeHead(404, { ...corsHeaders(request), 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ error: { message: `Unknown route ${route}`, type: 'invalid_request_error' } }));
      return;
    }
    const send = () => {
      if (response.destroyed) return;
      const headers = { ...corsHeaders(request), ...answer.headers };
      if (answer.requestId !== undefined) headers['x-request-id'] = answer.requestId;
      let payload = '';
      if (answer.text !== undefined) {
        headers['Content-Type'] ??= 'text/plain; charset=utf-8';
        payload = answer.text;
      } else if (answer.json !== undefined) {
        headers['Content-Type'] ??= 'application/json';
        payload = JSON.stringify(answer.json);
      }
      response.writeHead(answer.status ?? 200, headers).end(payload);
    };
    if (answer.delayMs) setTimeout(send, answer.delayMs);
    else send();
  }

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    preflights,
    // Queues answers for one route, used in order before its default.
    answer(route, ...answers) {
      if (!queues.has(route)) queues.set(route, []);
      queues.get(route).push(...answers);
    },
    // Resolves once the server has received that many requests (preflights not counted).
    waitForRequests(count) {
      return new Promise((resolve) => {
        const check = () => (requests.length >= count ? resolve() : waiters.push(check));
        check();
      });
    },
    // Forgets the requests seen and the answers not yet used.
    reset() {
      requests.length = 0;
      preflights.length = 0;
      queues.clear();
    },
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Run directly (whole-program tests): serves the defaults and prints the address on one line.
if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const transcriptIndex = process.argv.indexOf('--transcript');
  const groq = await startGroqServer({ transcript: transcriptIndex > 0 ? process.argv[transcriptIndex + 1] : undefined });
  console.log(groq.url);
  const stop = () => groq.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
