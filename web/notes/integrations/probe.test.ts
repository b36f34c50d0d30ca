// @vitest-environment node
// The status probe against real loopback servers.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import { probeMcpServer } from './mcpCommands';

let servers: Server[] = [];

async function serve(handler: (request: IncomingMessage, response: ServerResponse) => void): Promise<string> {
  const server = createServer(handler);
  servers.push(server);
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return `http://127.0.0.1:${(server.address() as AddressInfo).port}/mcp`;
}

afterEach(async () => {
  for (const server of servers) {
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  }
  servers = [];
});

const RUN = 'run-1';
// Where a server answers, the probe is judged on what it makes of the answer: a limit that a busy
// machine's first fetch cannot reach. The panel's own limit is tested on silent servers below.
const ANSWERED_IN_TIME = 30_000;
// An answer, naming the run given (none for none).
const answer = (status: number, body: string, instance: string | null = RUN) => (_request: IncomingMessage, response: ServerResponse) =>
  response.writeHead(status, { 'content-type': 'application/json', ...(instance ? { 'x-quillo-instance': instance } : {}) }).end(body);

describe('probeMcpServer', () => {
  it.each([
    ['200 with a tools array, from this run', answer(200, '{"jsonrpc":"2.0","id":1,"result":{"tools":[]}}'), 'connected'],
    ['200 with a tools array, naming no run', answer(200, '{"result":{"tools":[]}}', null), 'foreign'],
    ['200 with a tools array, naming another run', answer(200, '{"result":{"tools":[]}}', 'run-0'), 'foreign'],
    ['200 without tools', answer(200, '{"jsonrpc":"2.0","id":1,"result":{}}'), 'foreign'],
    ['200 with tools not an array', answer(200, '{"result":{"tools":{}}}'), 'foreign'],
    ['200 not JSON', answer(200, '<html>'), 'offline'],
    ['500 with a tools array', answer(500, '{"result":{"tools":[]}}'), 'foreign'],
  ])('%s', async (_case, handler, expected) => {
    expect(await probeMcpServer(await serve(handler), RUN, ANSWERED_IN_TIME)).toBe(expected);
  });

  it('sends one tools/list POST with the protocol headers', async () => {
    const seen: { method?: string; headers: IncomingMessage['headers']; body: string }[] = [];
    const url = await serve((request, response) => {
      let body = '';
      request.on('data', (chunk) => (body += chunk));
      request.on('end', () => {
        seen.push({ method: request.method, headers: request.headers, body });
        answer(200, '{"result":{"tools":[]}}')(request, response);
      });
    });
    await probeMcpServer(url, RUN, ANSWERED_IN_TIME);
    expect(seen).toHaveLength(1);
    expect(seen[0].method).toBe('POST');
    expect(seen[0].headers['content-type']).toBe('application/json');
    expect(seen[0].headers['mcp-protocol-version']).toBe('2025-06-18');
    expect(JSON.parse(seen[0].body)).toEqual({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} });
  });

  it('a refused connection is offline', async () => {
    const url = await serve(answer(200, '{}'));
    const server = servers.pop()!;
    await new Promise((resolve) => server.close(resolve));
    expect(await probeMcpServer(url, RUN)).toBe('offline');
  });

  it('a host that never answers is offline once the time limit passes', async () => {
    const url = await serve(() => {});
    expect(await probeMcpServer(url, RUN, 200)).toBe('offline');
  });

  it('a host that sends its head but stalls the body is offline too', async () => {
    const url = await serve((_request, response) => {
      response.writeHead(200, { 'content-type': 'application/json' });
      response.write('{"result":');
    });
    expect(await probeMcpServer(url, RUN, 200)).toBe('offline');
  });
});
