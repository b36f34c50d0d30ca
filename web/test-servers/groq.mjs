// A loopback stand-in of the speech and chat provider's API: chat completions and the model list,
// behind the bearer check, with the service's 401 body and CORS for pages.
import { startServer } from './http.mjs';

export const GROQ_INVALID_KEY_BODY = {
  error: { message: 'Invalid API Key', type: 'invalid_request_error', code: 'invalid_api_key' },
};

const completion = (content) => ({
  id: 'chatcmpl-test',
  object: 'chat.completion',
  created: 1_700_000_000,
  model: 'openai/gpt-oss-120b',
  choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }],
});

// options: apiKey (one or a list); models (the list's entries); chatAnswer (the default content). The returned
// server's `chatReplies` and `modelReplies` take scripted replies (see http.mjs), used in order
// before the defaults; `completion(content)` builds a chat answer.
export async function startGroqServer(options = {}) {
  const apiKeys = [options.apiKey ?? 'gsk_test'].flat();
  const chatReplies = [];
  const modelReplies = [];
  const authorized = (call) => apiKeys.some((key) => call.headers.authorization === `Bearer ${key}`);
  const guarded = (next) => (call) => (authorized(call) ? next(call) : { status: 401, body: GROQ_INVALID_KEY_BODY });

  const routes = {
    'POST /openai/v1/chat/completions': guarded(() => chatReplies.shift() ?? { body: completion(options.chatAnswer ?? '<final>OK</final>') }),
    'GET /openai/v1/models': guarded(() => modelReplies.shift() ?? { body: { object: 'list', data: options.models ?? [] } }),
  };
  const server = await startServer(routes);
  return { ...server, chatReplies, modelReplies, completion };
}
