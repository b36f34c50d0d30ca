// Types of gemini.mjs for the TypeScript tests that import it.
import type { Stub, StubAnswer, StubRequest } from './http.mjs';

export const GENERATE_ROUTE: 'POST /v1beta/models/{model}:generateContent';
export const MODELS_ROUTE: 'GET /v1beta/models';

export interface GeminiStubRequest extends StubRequest {
  model?: string;
}

export type GeminiStub = Stub<GeminiStubRequest>;

export function answerWith(text: string): StubAnswer;
export function startGeminiServer(options?: {
  apiKey?: string | string[];
  answer?: string;
  models?: unknown[];
  pageSize?: number;
  endlessPages?: boolean;
}): Promise<GeminiStub>;
