// Types of groq.mjs for the TypeScript tests that import it.
import type { Stub, StubAnswer, StubRequest } from './http.mjs';

export const TRANSCRIPTIONS_ROUTE: 'POST /openai/v1/audio/transcriptions';
export const MODELS_ROUTE: 'GET /openai/v1/models';
export const CHAT_COMPLETIONS_ROUTE: 'POST /openai/v1/chat/completions';
export const GROQ_INVALID_KEY_BODY: { error: { message: string; type: string; code: string } };

export type GroqStubAnswer = StubAnswer;

// A text field has a value; a file has a filename, its content type and its bytes.
export interface MultipartField {
  name: string;
  value?: string;
  filename?: string;
  contentType?: string;
  bytes?: Buffer;
}

export interface GroqStubRequest extends StubRequest {
  fields?: MultipartField[];
  parseError?: string;
}

export type GroqStub = Stub<GroqStubRequest>;

export function parseMultipart(body: Buffer, contentType: string | undefined): MultipartField[];
export function chatCompletion(content: string | null): unknown;
export function startGroqServer(options?: {
  transcript?: string;
  models?: unknown[];
  chatAnswer?: string;
  apiKey?: string | string[];
  routes?: Record<string, GroqStubAnswer>;
}): Promise<GroqStub>;
