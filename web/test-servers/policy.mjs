// A loopback stand-in of the operator's policy host: serves the policy document at
// /quillo-desktop.json and, for pages outside the desktop program, at /remote-control-config.
// The document's ETag changes with its content; a matching If-None-Match answers 304. Every
// request is recorded with its query (remoteControlTs) and headers (Cache-Control, Pragma,
// If-None-Match). Scripted answers and stalls as in http.mjs.
//
// Run as a program (`node policy.mjs --document JSON`) it prints {"url":...} on one line, then
// each request it receives as one JSON line ({route, query, headers}), for tests in other
// languages. Closing its input ends it.
import { createHash } from 'node:crypto';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { startStub } from './http.mjs';

export const DOCUMENT_ROUTE = 'GET /quillo-desktop.json';
export const WEB_ROUTE = 'GET /remote-control-config';

// options: document (a value served as JSON, or a text served as it stands).
export async function startPolicyServer(options = {}) {
  let body = '';
  let etag = '';
  const setDocument = (document) => {
    body = typeof document === 'string' ? document : JSON.stringify(document);
    etag = `"${createHash('sha256').update(body).digest('hex').slice(0, 16)}"`;
  };
  setDocument(options.document ?? { schemaVersion: 1 });
  const serve = (recorded) =>
    recorded.headers['if-none-match'] === etag
      ? { status: 304, headers: { ETag: etag } }
      : { text: body, headers: { ETag: etag, 'Content-Type': 'application/json' } };
  const stub = await startStub({ defaults: { [DOCUMENT_ROUTE]: serve, [WEB_ROUTE]: serve }, exposeHeaders: 'ETag' });
  return {
    ...stub,
    setDocument,
    get etag() {
      return etag;
    },
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const { values } = parseArgs({ options: { document: { type: 'string' } } });
  const server = await startPolicyServer({ document: values.document });
  process.stdout.write(`${JSON.stringify({ url: server.url, etag: server.etag })}\n`);
  const stop = new Promise((resolve) => process.stdin.once('end', () => resolve(null)));
  process.stdin.resume();
  let reported = 0;
  for (;;) {
    const next = await Promise.race([server.waitForRequests(reported + 1).then(() => true), stop]);
    if (!next) break;
    const { route, query, headers } = server.requests[reported++];
    process.stdout.write(`${JSON.stringify({ route, query, headers })}\n`);
  }
  await server.close();
  process.exit(0);
}
