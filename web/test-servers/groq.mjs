// A loopback stand-in for the speech and chat provider's OpenAI-compatible API, for unit, browser
// and whole-program tests. Plain Node, no dependencies, port 0.
//
//   const groq = await startGroqServer();
//   groq.answer('POST /openai/v1/audio/transcriptions', { status: 429, headers: { 'retry-after': '2' } });
//   ... requests go to groq.url ...
//   groq.requests  // every request but preflights, with the multipart fields parsed
//   await groq.close();
//
// Each route answers from its queue of scripted answers, else with its default (answers: see
// http.mjs). Browsers reach it from other origins (pages are quillo://localhost), so every preflight
// is answered as the real service does: any Origin, the requested headers, and the request id and
// retry headers exposed. Given `apiKey`, a request without that bearer key gets the service's 401.
import { pathToFileURL } from 'node:url';
import { startStub } from './http.mjs';

export const TRANSCRIPTIONS_ROUTE = 'POST /openai/v1/audio/transcriptions';
export const MODELS_ROUTE = 'GET /openai/v1/models';
export const CHAT_COMPLETIONS_ROUTE = 'POST /openai/v1/chat/completions';

export const GROQ_INVALID_KEY_BODY = {
  error: { message: 'Invalid API Key', type: 'invalid_request_error', code: 'invalid_api_key' },
};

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

// A chat completion whose first choice's message carries `content` (null: no content).
export function chatCompletion(content) {
  return {
    id: 'chatcmpl-stub',
    object: 'chat.completion',
    created: 1_700_000_000,
    model: 'openai/gpt-oss-120b',
    choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }],
  };
}

function defaultRoutes(options) {
  return {
    [TRANSCRIPTIONS_ROUTE]: { json: { text: options.transcript ?? 'Hello from the stub.', x_groq: { id: 'req_stub_transcription' } } },
    [MODELS_ROUTE]: { json: { object: 'list', data: options.models ?? [{ id: 'whisper-large-v3-turbo', object: 'model', owned_by: 'stub' }] } },
    [CHAT_COMPLETIONS_ROUTE]: { json: chatCompletion(options.chatAnswer ?? '<final>OK</final>') },
  };
}

// options: { transcript, models, chatAnswer, apiKey (one or a list), routes } — routes adds or
// replaces default answers by "METHOD /path".
export async function startGroqServer(options = {}) {
  const keys = options.apiKey === undefined ? null : [options.apiKey].flat();
  return startStub({
    defaults: { ...defaultRoutes(options), ...options.routes },
    exposeHeaders: EXPOSED_HEADERS,
    refuse: (recorded) =>
      keys && !keys.some((key) => recorded.headers.authorization === `Bearer ${key}`) ? { status: 401, json: GROQ_INVALID_KEY_BODY } : null,
    parseBody: (recorded) => {
      const type = recorded.headers['content-type'] ?? '';
      if (!type.startsWith('multipart/form-data')) return;
      try {
        recorded.fields = parseMultipart(recorded.body, type);
      } catch (error) {
        recorded.parseError = error.message;
      }
    },
  });
}

// Run directly (whole-program tests): serves the defaults and prints the address on one line.
// --api-key K: only that bearer key is accepted; --requests FILE: each request is appended to
// FILE as one JSON line {route, authorized} (whether it carried the accepted key, never the key).
if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const option = (name) => {
    const index = process.argv.indexOf(name);
    return index > 0 ? process.argv[index + 1] : undefined;
  };
  const apiKey = option('--api-key');
  const requestsFile = option('--requests');
  const groq = await startGroqServer({ transcript: option('--transcript'), apiKey });
  console.log(groq.url);
  const stop = () => groq.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  if (requestsFile) {
    const { appendFileSync } = await import('node:fs');
    for (let seen = 0; ; seen += 1) {
      await groq.waitForRequests(seen + 1);
      const request = groq.requests[seen];
      const authorized = apiKey === undefined || request.headers.authorization === `Bearer ${apiKey}`;
      appendFileSync(requestsFile, `${JSON.stringify({ route: request.route, authorized })}\n`);
    }
  }
}
