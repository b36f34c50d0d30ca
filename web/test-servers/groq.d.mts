// Types of groq.mjs for the TypeScript tests that import it.
import type { IncomingHttpHeaders } from 'node:http';

export const TRANSCRIPTIONS_ROUTE: 'POST /openai/v1/audio/transcriptions';
export const MODELS_ROUTE: 'GET /openai/v1/models';

export interface GroqStubAnswer {
  status?: number;
  json?: unknown;
  text?: string;
  headers?: Record<string, string>;
  delayMs?: number;
  requestId?: string;
}

// A text field has a value; a file has a filename, its content type and its bytes.
export interface MultipartField {
  name: string;
  value?: string;
  filename?: string;
  contentType?: string;
  bytes?: Buffer;
}

export interface GroqStubRequest {
  route: string;
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
  body: Buffer;
  fields?: MultipartField[];
  json?: unknown;
  parseError?: string;
}

export interface GroqStub {
  url: string;
  requests: GroqStubRequest[];
  preflights: { path: string; origin?: string; method?: string }[];
  answer(route: string, ...answers: GroqStubAnswer[]): void;
  waitForRequests(count: number): Promise<void>;
  reset(): void;
  close(): Promise<void>;
}

export function parseMultipart(body: Buffer, contentType: string | undefined): MultipartField[];
export function startGroqServer(options?: { transcript?: string; routes?: Record<string, GroqStubAnswer> }): Promise<GroqStub>;
