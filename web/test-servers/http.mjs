// What the loopback stand-ins of outside services share: a server on 127.0.0.1 at a free port,
// CORS preflights answered as the real services answer a page, recorded requests, and per route a
// queue of scripted answers used before the route's default.
//
// An answer is { status = 200, json | text, headers = {}, delayMs = 0, requestId, until, stall }:
// `until` is a promise waited for first; `stall` 'headers' never answers, 'body' sends the headers
// and half the body, then nothing more. A default may be a function of the recorded request.
import { createServer } from 'node:http';

// Answers once `open()` is called: put `until` into an answer.
export function gate() {
  let open = () => {};
  const until = new Promise((resolve) => {
    open = resolve;
  });
  return { until, open };
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// options: defaults ({ "METHOD /path": answer or function }); routeOf(method, path, recorded), for
// routes with a variable part (it may add fields to the record); refuse(recorded), an answer that
// replaces the route's (an authorization check), or null; exposeHeaders; parseBody(recorded), extra
// parsing of the body.
export async function startStub(options) {
  const queues = new Map();
  const requests = [];
  const preflights = [];
  const waiters = [];
  const sockets = new Set();
  const corsHeaders = (request) => ({
    'Access-Control-Allow-Origin': request.headers.origin ?? '*',
    ...(options.exposeHeaders ? { 'Access-Control-Expose-Headers': options.exposeHeaders } : {}),
    Vary: 'Origin',
  });

  async function send(request, response, answer) {
    if (answer.until) await answer.until;
    if (answer.delayMs) await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
    if (response.destroyed || answer.stall === 'headers') return;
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
    response.writeHead(answer.status ?? 200, headers);
    if (answer.stall === 'body') response.write(payload.slice(0, Math.floor(payload.length / 2)));
    else response.end(payload);
  }

  function handle(request, body, response) {
    const url = new URL(request.url, 'http://127.0.0.1');
    const path = url.pathname;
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
    const recorded = { route: '', method: request.method, path, query: Object.fromEntries(url.searchParams), headers: request.headers, body };
    recorded.route = options.routeOf?.(request.method, path, recorded) ?? `${request.method} ${path}`;
    if ((request.headers['content-type'] ?? '').startsWith('application/json') && body.length > 0) recorded.json = parseJson(body.toString('utf8'));
    options.parseBody?.(recorded);
    requests.push(recorded);
    for (const waiter of waiters.splice(0)) waiter();

    const fallback = options.defaults[recorded.route];
    const answer = options.refuse?.(recorded) ?? queues.get(recorded.route)?.shift() ?? (typeof fallback === 'function' ? fallback(recorded) : fallback);
    void send(request, response, answer ?? { status: 404, json: { error: { message: `Unknown route ${recorded.route}` } } });
  }

  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => handle(request, Buffer.concat(chunks), response));
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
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
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
