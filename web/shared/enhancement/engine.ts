// enhanceText: rewrites a finished transcription with the chosen provider's model and returns the
// cleaned answer. Keys come in with each call; nothing is kept between calls.
import { extractGroqKey, normalizeGeminiKey } from '../settings/providerKeys';
import {
  DEFAULT_ENHANCEMENT_MODE,
  DEFAULT_GEMINI_ENHANCEMENT_MODEL,
  DEFAULT_GROQ_ENHANCEMENT_MODEL,
  GROQ_CHAT_TIMEOUT_MS,
} from '../settings/constants';
import type { EnhancementMode, EnhancementProvider } from '../settings/types';
import { cleanEnhancementOutput } from './cleanup';
import { GEMINI_EMPTY_ENHANCEMENT, invokeGeminiCommand, requestGeminiEnhancement } from './gemini';
import { readableServiceError } from '../services/failures';
import { createGroqClient } from '../services/groqClient';
import { buildSystemInstruction, buildTranscriptMessage } from './prompts';

const ENHANCEMENT_TEMPERATURE = 0.1;

// A bare text is the chat provider's key.
export type EnhancementKeys = string | { groqApiKey?: string; geminiApiKey?: string };

export interface EnhancementOptions {
  provider?: EnhancementProvider | string;
  mode?: EnhancementMode | string;
  model?: string;
  customPrompt?: string;
  allowStructuredOutput?: boolean;
  // Stops the chat request and the direct Generative Language request.
  signal?: AbortSignal;
}

interface ProviderRequest {
  text: string;
  key: string;
  model: string;
  instruction: string;
  signal?: AbortSignal;
}

async function enhanceWithGroq(request: ProviderRequest): Promise<string> {
  const key = extractGroqKey(request.key);
  if (!key) throw new Error('Groq API key is missing. Add it in Settings first.');
  const client = createGroqClient(key, GROQ_CHAT_TIMEOUT_MS);
  const completion = await client.chat.completions
    .create(
      {
        model: request.model,
        temperature: ENHANCEMENT_TEMPERATURE,
        messages: [
          { role: 'system', content: request.instruction },
          { role: 'user', content: buildTranscriptMessage(request.text) },
        ],
      },
      { signal: request.signal },
    )
    .catch((error: unknown) => {
      throw readableServiceError(error, 'groq');
    });
  const answer = completion.choices?.[0]?.message?.content ?? request.text;
  return cleanEnhancementOutput(answer, request.text) || request.text;
}

async function enhanceWithGemini(request: ProviderRequest): Promise<string> {
  const key = normalizeGeminiKey(request.key);
  if (!key) throw new Error('Gemini API key is missing. Add it in Settings first.');
  const userText = buildTranscriptMessage(request.text);
  // The command cannot be cancelled from the page; it ends by its own time limit.
  const answered = await invokeGeminiCommand({
    apiKey: key,
    model: request.model,
    systemInstruction: request.instruction,
    userText,
    temperature: ENHANCEMENT_TEMPERATURE,
  });
  const answer =
    answered ??
    (await requestGeminiEnhancement({ key, model: request.model, systemInstruction: request.instruction, userText, signal: request.signal }));
  const cleaned = cleanEnhancementOutput(answer, request.text);
  if (!cleaned) throw new Error(GEMINI_EMPTY_ENHANCEMENT);
  return cleaned;
}

export async function enhanceText(text: string, keys: EnhancementKeys, options: EnhancementOptions = {}): Promise<string> {
  const trimmed = text.trim();
  if (!trimmed) return '';
  const instruction = buildSystemInstruction(options.mode ?? DEFAULT_ENHANCEMENT_MODE, options.customPrompt, options.allowStructuredOutput ?? false);
  const { groqApiKey = '', geminiApiKey = '' } = typeof keys === 'string' ? { groqApiKey: keys } : keys;
  if (options.provider === 'gemini') {
    return enhanceWithGemini({
      text: trimmed,
      key: geminiApiKey,
      model: options.model || DEFAULT_GEMINI_ENHANCEMENT_MODEL,
      instruction,
      signal: options.signal,
    });
  }
  return enhanceWithGroq({ text: trimmed, key: groqApiKey, model: options.model || DEFAULT_GROQ_ENHANCEMENT_MODEL, instruction, signal: options.signal });
}
