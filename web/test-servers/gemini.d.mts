import type { LoopbackServer, Reply } from './http.mjs';

export interface GeminiServer extends LoopbackServer {
  generateReplies: Reply[];
  modelReplies: Reply[];
}

export function answerWith(text: string): Reply;
export function startGeminiServer(options?: {
  apiKey?: string | string[];
  answer?: string;
  models?: unknown[];
  pageSize?: number;
  endlessPages?: boolean;
}): Promise<GeminiServer>;
