// A loopback stand-in of the Generative Language API (v1beta): generateContent and the paged model
// list, same answer shape as the other stand-ins (see http.mjs). The key is accepted only in the
// x-goog-api-key header; a `key` query is refused, so a test sees any address that carries one.
// Failures answer {error:{message}} as the service does. The model segment of a generateContent
// path is recorded decoded, as `model`.
//
// Run as a program (`node gemini.mjs [--api-key K] [--answer TEXT]`) it prints {"url":...} on one
// line, then each request it receives as one JSON line ({route, model, query, headers, json}), for
// tests in other languages. Closing its input ends it.
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { startStub } from './http.mjs';

export const GENERATE_ROUTE = 'POST /v1beta/models/{model}:generateContent';
export const MODELS_ROUTE = 'GET /v1beta/models';

const failure = (status, message, code) => ({ status, json: { error: { code: status, message, status: code } } });

// A generateContent answer whose one candidate carries `text`.
export const answerWith = (text) => ({ json: { candidates: [{ content: { role: 'model', parts: [{ text }] }, finishReason: 'STOP' }] } });

// options: apiKey (one or a list); answer (the default generateContent text); models (the list's
// entries); pageSize (the most the server puts on one page); endlessPages (every page names a
// next one).
export async function startGeminiServer(options = {}) {
  const keys = [options.apiKey ?? 'test-gemini-key'].flat();
  const models = options.models ?? [];

  const listPage = (recorded) => {
    const size = Math.min(Number(recorded.query.pageSize) || 50, options.pageSize ?? 50);
    const offset = recorded.query.pageToken ? Number(recorded.query.pageToken.replace(/^page-/, '')) : 0;
    if (!Number.isInteger(offset) || offset < 0) return failure(400, 'Invalid page token.', 'INVALID_ARGUMENT');
    const end = offset + size;
    const json = { models: models.slice(offset, end) };
    if (options.endlessPages || end < models.length) json.nextPageToken = `page-${end}`;
    return { json };
  };

  return startStub({
    defaults: { [GENERATE_ROUTE]: answerWith(options.answer ?? '<final>OK</final>'), [MODELS_ROUTE]: listPage },
    routeOf: (method, path, recorded) => {
      const match = /^\/v1beta\/models\/([^/]+):generateContent$/.exec(path);
      if (method !== 'POST' || !match) return null;
      recorded.model = decodeURIComponent(match[1]);
      return GENERATE_ROUTE;
    },
    refuse: (recorded) => {
      if ('key' in recorded.query) return failure(400, 'The API key must be sent in the x-goog-api-key header.', 'INVALID_ARGUMENT');
      if (!keys.includes(recorded.headers['x-goog-api-key'])) return failure(400, 'API key not valid. Please pass a valid API key.', 'INVALID_ARGUMENT');
      return null;
    },
  });
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const { values } = parseArgs({ options: { 'api-key': { type: 'string' }, answer: { type: 'string' } } });
  const server = await startGeminiServer({ apiKey: values['api-key'], answer: values.answer });
  process.stdout.write(`${JSON.stringify({ url: server.url })}\n`);
  const stop = new Promise((resolve) => process.stdin.once('end', () => resolve(null)));
  process.stdin.resume();
  for (let seen = 1; ; seen += 1) {
    const next = server.waitForRequests(seen).then(() => server.requests[seen - 1]);
    const recorded = await Promise.race([next, stop]);
    if (!recorded) break;
    const { route, model, query, headers, json } = recorded;
    process.stdout.write(`${JSON.stringify({ route, model, query, headers, json })}\n`);
  }
  await server.close();
  process.exit(0);
}
