// Types of http.mjs for the TypeScript tests.
import type { IncomingHttpHeaders } from 'node:http';

export interface StubAnswer {
  status?: number;
  json?: unknown;
  text?: string;
  headers?: Record<string, string>;
  delayMs?: number;
  requestId?: string;
  until?: Promise<unknown>;
  stall?: 'headers' | 'body';
}

export interface StubRequest {
  route: string;
  method: string;
  path: string;
  query: Record<string, string>;
  headers: IncomingHttpHeaders;
  body: Buffer;
  json?: unknown;
}

export interface Stub<R extends StubRequest = StubRequest> {
  url: string;
  requests: R[];
  preflights: { path: string; origin?: string; method?: string }[];
  answer(route: string, ...answers: StubAnswer[]): void;
  waitForRequests(count: number): Promise<void>;
  reset(): void;
  close(): Promise<void>;
}

export function gate(): { until: Promise<void>; open: () => void };
