import type { LoopbackServer, Reply } from './http.mjs';

export const GROQ_INVALID_KEY_BODY: { error: { message: string; type: string; code: string } };

export interface GroqServer extends LoopbackServer {
  chatReplies: Reply[];
  modelReplies: Reply[];
  completion(content: string | null): unknown;
}

export function startGroqServer(options?: { apiKey?: string | string[]; models?: unknown[]; chatAnswer?: string }): Promise<GroqServer>;
