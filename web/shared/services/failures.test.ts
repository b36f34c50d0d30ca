import { afterEach, describe, expect, it } from 'vitest';
import { APIConnectionError, APIConnectionTimeoutError, APIError, APIUserAbortError } from 'groq-sdk';
import { SERVICE_ADDRESSES_GLOBAL } from './addresses';
import { readableServiceError } from './failures';

const globals = globalThis as Record<string, unknown>;
const headers = new Headers({ 'content-type': 'application/json' });
// What groq-sdk makes of a refused key: its message is the status and the whole body.
const refusedKey = APIError.generate(401, { error: { message: 'Invalid API Key', type: 'invalid_request_error', code: 'invalid_api_key' } }, undefined, headers);

describe('a failed service request as a person reads it', () => {
  afterEach(() => {
    delete globals[SERVICE_ADDRESSES_GLOBAL];
  });

  it('groq-sdk puts the raw body into its message, which is why it is not shown', () => {
    expect(refusedKey.message).toBe('401 {"error":{"message":"Invalid API Key","type":"invalid_request_error","code":"invalid_api_key"}}');
  });

  it.each([
    ['a refused key: the service\'s own message', refusedKey, 'groq', 'Invalid API Key'],
    ['an answer without a message: the status in words', APIError.generate(503, undefined, undefined, headers), 'groq', 'Groq rejected the request (503).'],
    ['a body that is not the error form', APIError.generate(500, '<html>upstream down</html>', undefined, headers), 'groq', 'Groq rejected the request (500).'],
    ['no connection through the client', new APIConnectionError({ cause: new TypeError('Load failed') }), 'groq', 'Could not connect to Groq at http://127.0.0.1:4100 (refused or unreachable).'],
    ['the client\'s time limit', new APIConnectionTimeoutError(), 'groq', 'Groq at http://127.0.0.1:4100 did not answer in time.'],
    ['a fetch that never got an answer', new TypeError('Load failed'), 'gemini', 'Could not connect to Gemini at https://generativelanguage.googleapis.com (refused or unreachable).'],
    ['a fetch stopped by its time limit', new DOMException('The operation timed out.', 'TimeoutError'), 'gemini', 'Gemini at https://generativelanguage.googleapis.com did not answer in time.'],
    ['a failure that already reads well stays', new Error('Gemini returned no models that support text generation.'), 'gemini', 'Gemini returned no models that support text generation.'],
  ] as const)('%s', (_case, error, service, text) => {
    globals[SERVICE_ADDRESSES_GLOBAL] = { groq: 'http://127.0.0.1:4100' };
    const readable = readableServiceError(error, service);
    expect(readable).toBeInstanceOf(Error);
    expect((readable as Error).message).toBe(text);
  });

  it.each([
    ['the client\'s abort', new APIUserAbortError()],
    ['an abort of the page', new DOMException('The user aborted a request.', 'AbortError')],
  ])('a cancellation passes unchanged: %s', (_case, error) => {
    expect(readableServiceError(error, 'groq')).toBe(error);
  });
});
