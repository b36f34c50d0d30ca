export interface RecordedCall {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string | string[] | undefined>;
  body: unknown;
  model?: string;
}

export interface Reply {
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
  until?: Promise<unknown>;
  stall?: 'headers' | 'body';
}

export interface LoopbackServer {
  url: string;
  requests: RecordedCall[];
  close(): Promise<void>;
}

export function startServer(routes: Record<string, (call: RecordedCall) => Reply | null>, fallbackRoute?: (call: RecordedCall) => Reply | null): Promise<LoopbackServer>;
export function gate(): { until: Promise<void>; open: () => void };
