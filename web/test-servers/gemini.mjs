// A loopback stand-in of the Generative Language API (v1beta): generateContent and the paged model
// list. The key is accepted only in the x-goog-api-key header; a `key` query is refused, so a test
// sees any address that carries one. Failures answer {error:{message}} as the service does.
//
// Run as a program (`node gemini.mjs [--api-key K] [--answer TEXT]`) it prints {"url":...} on one
// line, then each request it receives as one JSON line, for tests in other languages.
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { startServer } from './http.mjs';

const failure = (status, message, code) => ({ status, body: { error: { code: status, message, status: code } } });

export const answerWith = (text) => ({ body: { candidates: [{ content: { role: 'model', parts: [{ text }] }, finishReason: 'STOP' }] } });

// options: apiKey (one or a list); answer (the default generateContent text); models (the list's entries);
// pageSize (the most the server puts on one page); endlessPages (every page names a next one).
// The returned server's `generateReplies` and `modelReplies` take scripted replies, used in
// order before the defaults.
export async function startGeminiServer(options = {}) {
  const apiKeys = [options.apiKey ?? 'test-gemini-key'].flat();
  const models = options.models ?? [];
  const generateReplies = [];
  const modelReplies = [];

  const refused = (call) => {
    if ('key' in call.query) return failure(400, 'The API key must be sent in the x-goog-api-key header.', 'INVALID_ARGUMENT');
    if (!apiKeys.includes(call.headers['x-goog-api-key'])) return failure(400, 'API key not valid. Please pass a valid API key.', 'INVALID_ARGUMENT');
    return null;
  };

  const listModels = (call) => {
    const refusal = refused(call);
    if (refusal) return refusal;
    const scripted = modelReplies.shift();
    if (scripted) return scripted;
    const size = Math.min(Number(call.query.pageSize) || 50, options.pageSize ?? 50);
    const offset = call.query.pageToken ? Number(call.query.pageToken.replace(/^page-/, '')) : 0;
    if (!Number.isInteger(offset) || offset < 0) return failure(400, 'Invalid page token.', 'INVALID_ARGUMENT');
    const end = offset + size;
    const body = { models: models.slice(offset, end) };
    if (options.endlessPages || end < models.length) body.nextPageToken = `page-${end}`;
    return { body };
  };

  const generate = (call) => {
    const match = /^\/v1beta\/models\/([^/]+):generateContent$/.exec(call.path);
    if (call.method !== 'POST' || !match) return null;
    call.model = decodeURIComponent(match[1]);
    return refused(call) ?? generateReplies.shift() ?? answerWith(options.answer ?? '<final>OK</final>');
  };

  const server = await startServer({ 'GET /v1beta/models': listModels }, generate);
  return { ...server, generateReplies, modelReplies };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const { values } = parseArgs({ options: { 'api-key': { type: 'string' }, answer: { type: 'string' } } });
  const server = await startGeminiServer({ apiKey: values['api-key'], answer: values.answer });
  const push = server.requests.push.bind(server.requests);
  server.requests.push = (call) => {
    process.stdout.write(`${JSON.stringify(call)}\n`);
    return push(call);
  };
  process.stdout.write(`${JSON.stringify({ url: server.url })}\n`);
  process.stdin.resume();
  process.stdin.on('end', () => server.close().then(() => process.exit(0)));
}
