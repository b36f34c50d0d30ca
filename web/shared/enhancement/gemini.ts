// The Generative Language side of the engine: the program's model request command, and the same
// request sent straight from the page where the command is not available. The key travels only in
// the x-goog-api-key header, never in an address.
import { invoke } from '../bridge';
import { serviceAddress } from '../services';
import { DEFAULT_GEMINI_ENHANCEMENT_MODEL, GEMINI_DIRECT_TIMEOUT_MS, GEMINI_KEY_CHECK_TIMEOUT_MS } from '../settings/constants';
import { normalizeGeminiKey } from '../settings/providerKeys';
import { abortError } from '../recording/abort';
import { bodyMessage, readableServiceError } from '../services/failures';
import { errorText, linkAbortWithTimeout } from './abort';

// The argument of the gemini_generate_content command.
export interface GeminiGenerateRequest {
  apiKey: string;
  model: string;
  systemInstruction?: string | null;
  userText: string;
  temperature?: number | null;
  maxOutputTokens?: number | null;
}

// Texts of a rejection that mean the command bridge itself is missing, not that the command failed.
const MISSING_BRIDGE_PHRASES = ['__quillo_ipc__', 'invoke', 'not found', 'not available', 'is not a function', 'cannot read'];

// The command's answer text, or null when the page runs without the command (outside the program).
export async function invokeGeminiCommand(request: GeminiGenerateRequest): Promise<string | null> {
  try {
    const result = await invoke<{ text: string }>('gemini_generate_content', { request });
    return result.text;
  } catch (rejection) {
    const text = errorText(rejection);
    const lowered = text.toLowerCase();
    if (MISSING_BRIDGE_PHRASES.some((phrase) => lowered.includes(phrase))) return null;
    throw new Error(text);
  }
}

interface GeminiPart {
  text?: unknown;
}

// The first candidate's text parts joined and trimmed.
export function extractGeminiResponseText(response: unknown): string {
  const candidates = (response as { candidates?: unknown } | null)?.candidates;
  if (!Array.isArray(candidates) || candidates.length === 0) return '';
  const parts = (candidates[0] as { content?: { parts?: unknown } } | null)?.content?.parts;
  if (!Array.isArray(parts)) return '';
  return parts
    .map((part: GeminiPart | null) => (typeof part?.text === 'string' ? part.text : ''))
    .join('')
    .trim();
}

export function generateContentUrl(model: string): string {
  return `${serviceAddress('gemini')}/v1beta/models/${encodeURIComponent(model)}:generateContent`;
}

export const geminiErrorMessage = bodyMessage;

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export interface GeminiAnswer {
  status: number;
  ok: boolean;
  body: unknown; // null when the body is not JSON
}

// One generateContent request; the limit and the caller's signal hold until the body is read, so
// a stalled body ends like stalled headers.
export async function postGenerateContent(
  key: string,
  model: string,
  body: unknown,
  timeoutMs: number,
  callerSignal?: AbortSignal,
): Promise<GeminiAnswer> {
  const linked = linkAbortWithTimeout(callerSignal, timeoutMs);
  try {
    const response = await fetch(generateContentUrl(model), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'x-goog-api-key': key },
      body: JSON.stringify(body),
      signal: linked.signal,
    });
    const text = await response.text();
    return { status: response.status, ok: response.ok, body: parseJson(text) };
  } finally {
    linked.cleanup();
  }
}

const TIMED_OUT_OR_CANCELLED = 'Gemini enhancement timed out or was cancelled.';
export const GEMINI_EMPTY_ENHANCEMENT = 'Gemini returned an empty enhancement response.';

export interface DirectEnhancement {
  key: string;
  model: string;
  systemInstruction: string;
  userText: string;
  signal?: AbortSignal;
}

// The direct enhancement request's answer text (uncleaned). A cancel by the caller is an abort
// error; the time limit is an ordinary failure, so the caller keeps the raw text and says why.
export async function requestGeminiEnhancement(request: DirectEnhancement): Promise<string> {
  const body = {
    systemInstruction: { parts: [{ text: request.systemInstruction }] },
    contents: [{ role: 'user', parts: [{ text: request.userText }] }],
    generationConfig: { temperature: 0.1 },
  };
  let answer: GeminiAnswer;
  try {
    answer = await postGenerateContent(request.key, request.model, body, GEMINI_DIRECT_TIMEOUT_MS, request.signal);
  } catch (error) {
    if (request.signal?.aborted) throw abortError(TIMED_OUT_OR_CANCELLED);
    if ((error as { name?: unknown } | null)?.name === 'TimeoutError') throw new Error(TIMED_OUT_OR_CANCELLED);
    throw readableServiceError(error, 'gemini');
  }
  if (!answer.ok) throw new Error(geminiErrorMessage(answer.body) ?? `Gemini rejected the request (${answer.status}).`);
  return extractGeminiResponseText(answer.body);
}

export interface GeminiKeyCheck {
  ok: boolean;
  message?: string;
}

const KEY_CHECK_PROMPT = 'Reply with exactly: ok';

// Whether the key can generate with the model; never fails, the reason comes back as the message.
export async function checkGeminiApiKey(rawKey: string, model: string = DEFAULT_GEMINI_ENHANCEMENT_MODEL): Promise<GeminiKeyCheck> {
  const key = normalizeGeminiKey(rawKey ?? '');
  if (!key) return { ok: false, message: 'Gemini API key is empty or invalid.' };
  const judged = (text: string): GeminiKeyCheck =>
    text.trim() ? { ok: true } : { ok: false, message: 'Gemini returned an empty validation response.' };
  try {
    const answered = await invokeGeminiCommand({ apiKey: key, model, userText: KEY_CHECK_PROMPT, temperature: 0, maxOutputTokens: 8 });
    if (answered !== null) return judged(answered);
    const answer = await postGenerateContent(
      key,
      model,
      {
        contents: [{ role: 'user', parts: [{ text: KEY_CHECK_PROMPT }] }],
        generationConfig: { temperature: 0, maxOutputTokens: 8 },
      },
      GEMINI_KEY_CHECK_TIMEOUT_MS,
    );
    if (!answer.ok) return { ok: false, message: geminiErrorMessage(answer.body) ?? `Gemini rejected the request (${answer.status}).` };
    return judged(extractGeminiResponseText(answer.body));
  } catch (error) {
    const readable = readableServiceError(error, 'gemini');
    return { ok: false, message: errorText(readable) || String(readable) };
  }
}
