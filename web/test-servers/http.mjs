// What the loopback stand-ins of outside services share: a server on 127.0.0.1 at a free port,
// CORS as the real services answer a page, recorded requests, and scripted replies that may wait,
// stall before the headers or stall part-way through the body.
import { createServer } from 'node:http';

// Request headers a page may send: the services' own plus the ones groq-sdk adds.
const ALLOWED_HEADERS = new Set(['authorization', 'content-type', 'x-goog-api-key', 'accept']);
const allowedHeader = (name) => ALLOWED_HEADERS.has(name) || name.startsWith('x-stainless-');

function corsHeaders(request) {
  return { 'Access-Control-Allow-Origin': request.headers.origin ?? '*', Vary: 'Origin' };
}

// A preflight is granted only for the headers the real service allows.
function answerPreflight(request, response) {
  const asked = (request.headers['access-control-request-headers'] ?? '')
    .split(',')
    .map((name) => name.trim().toLowerCase())
    .filter(Boolean);
  const refused = asked.filter((name) => !allowedHeader(name));
  if (refused.length > 0) {
    response.writeHead(403, corsHeaders(request)).end();
    return;
  }
  response
    .writeHead(204, {
      ...corsHeaders(request),
      'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
      'Access-Control-Allow-Headers': asked.join(', '),
      'Access-Control-Max-Age': '600',
    })
    .end();
}

async function readBody(request) {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  const text = Buffer.concat(chunks).toString('utf8');
  try {
    return text ? JSON.parse(text) : null;
  } catch {
    return text;
  }
}

// reply: { status = 200, body (object or text), headers, until (a promise to wait for first),
// stall: 'headers' (never answers) or 'body' (sends the headers and half the body, then nothing) }.
export async function sendReply(request, response, reply) {
  if (reply.until) await reply.until;
  if (reply.stall === 'headers') return;
  const text = typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body ?? {});
  const type = typeof reply.body === 'string' ? 'text/html' : 'application/json';
  response.writeHead(reply.status ?? 200, {
    ...corsHeaders(request),
    'Content-Type': type,
    'Content-Length': Buffer.byteLength(text),
    ...reply.headers,
  });
  if (reply.stall === 'body') {
    response.write(text.slice(0, Math.floor(text.length / 2)));
    return;
  }
  response.end(text);
}

// Serves `routes` ({ "METHOD /path": handler(call) }, a handler answering a reply object), or
// `fallbackRoute(call)` for paths with a variable part. Resolves to { url, requests, close() }.
export async function startServer(routes, fallbackRoute = () => null) {
  const requests = [];
  const sockets = new Set();
  const server = createServer(async (request, response) => {
    if (request.method === 'OPTIONS') {
      answerPreflight(request, response);
      return;
    }
    const url = new URL(request.url, 'http://127.0.0.1');
    const call = {
      method: request.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: request.headers,
      body: await readBody(request),
    };
    const handler = routes[`${request.method} ${url.pathname}`];
    const reply = handler ? handler(call) : fallbackRoute(call);
    requests.push(call);
    await sendReply(request, response, reply ?? { status: 404, body: { error: { message: `No route ${request.method} ${url.pathname}` } } });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(resolve);
      }),
  };
}

// A holdable gate: `until` for a reply, `open()` to let it go.
export function gate() {
  let open = () => {};
  const until = new Promise((resolve) => {
    open = resolve;
  });
  return { until, open };
}
