// Types of policy.mjs for the TypeScript tests that import it.
import type { Stub } from './http.mjs';

export const DOCUMENT_ROUTE: 'GET /quillo-desktop.json';
export const WEB_ROUTE: 'GET /remote-control-config';

export interface PolicyStub extends Stub {
  setDocument(document: unknown): void;
  readonly etag: string;
}

export function startPolicyServer(options?: { document?: unknown }): Promise<PolicyStub>;
