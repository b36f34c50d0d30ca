// One TLS loopback server standing in for the analytics service's three hosts, told apart by the
// Host header: the tag host (a stand-in tag; the real one is served per measurement id and cannot
// be had offline), the installation API and the collection hosts. The certificate is made when
// the server starts (openssl), for those names; the browser maps the names to this server.
// Plain Node, no dependencies.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const TAG_HOST = 'www.googletagmanager.com';
export const INSTALLATIONS_HOST = 'firebaseinstallations.googleapis.com';
export const COLLECTION_HOSTS = ['www.google-analytics.com', 'region1.google-analytics.com'];
// A collection address of the operator's own, as QUILLO_ANALYTICS_BASE_URL would name one.
export const RELAY_HOST = 'collect.relay.test';
export const ANALYTICS_HOSTS = [TAG_HOST, INSTALLATIONS_HOST, ...COLLECTION_HOSTS, RELAY_HOST];

// The stand-in tag: drains the data layer (now and on every later push), keeps the consent and
// the configured measurement ids, and sends each event to /g/collect while analytics storage is
// granted and `ga-disable-<id>` is not set, to the id's `transport_url` when configured. Each hit
// says whether the tag's window could see a bridge, its own or its parent's.
const TAG = String.raw`(() => {
  const query = new URL(document.currentScript.src).searchParams;
  const layer = (window[query.get('l') || 'dataLayer'] ||= []);
  const consent = {};
  const ids = new Set([query.get('id')]);
  const transports = {};
  let parentBridge;
  try { parentBridge = typeof window.parent.__QUILLO_IPC__; } catch (error) { parentBridge = 'refused'; }
  const bridge = typeof window.__QUILLO_IPC__ + '/' + parentBridge;
  const send = (id, name, params) => {
    if (consent.analytics_storage !== 'granted' || window['ga-disable-' + id]) return;
    const hit = new URLSearchParams({ v: '2', tid: id, en: name, bridge });
    for (const [key, value] of Object.entries(params)) if (key !== 'send_to') hit.set('ep.' + key, String(value));
    fetch((transports[id] || 'https://www.google-analytics.com') + '/g/collect?' + hit, { method: 'POST', mode: 'no-cors', keepalive: true });
  };
  const handle = (entry) => {
    const [command, first, second] = Array.from(entry);
    if (command === 'consent') Object.assign(consent, second);
    else if (command === 'config') {
      ids.add(first);
      if (second && second.transport_url) transports[first] = second.transport_url;
    }
    else if (command === 'event') for (const id of second && second.send_to ? [second.send_to].flat() : ids) send(id, first, second || {});
  };
  for (const entry of layer) handle(entry);
  const push = layer.push.bind(layer);
  layer.push = (...entries) => { entries.forEach(handle); return push(...entries); };
})();
`;

function certificate() {
  const folder = mkdtempSync(join(tmpdir(), 'quillo-analytics-cert-'));
  try {
    const names = ANALYTICS_HOSTS.map((host) => `DNS:${host}`).join(',');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
      '-subj', '/CN=analytics stand-in', '-addext', `subjectAltName=${names}`,
      '-keyout', join(folder, 'key.pem'), '-out', join(folder, 'cert.pem')], { stdio: 'ignore' });
    return { key: readFileSync(join(folder, 'key.pem')), cert: readFileSync(join(folder, 'cert.pem')) };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
  'Access-Control-Allow-Headers': 'Content-Type, Authorization, x-goog-api-key, x-firebase-client, x-firebase-gmpid',
};

// Resolves to { port, hits, installations, tagLoads, reset(), close() }: hits are the collected
// events as { host, name, params, bridge, tid }.
export async function startAnalyticsServer() {
  const state = { hits: [], installations: [], tagLoads: [] };
  const server = createServer(certificate(), (request, response) => {
    const host = (request.headers.host ?? '').split(':')[0];
    const url = new URL(request.url, `https://${host}`);
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      if (request.method === 'OPTIONS') return response.writeHead(204, CORS).end();
      if (host === TAG_HOST && url.pathname === '/gtag/js') {
        state.tagLoads.push(Object.fromEntries(url.searchParams));
        return response.writeHead(200, { 'Content-Type': 'text/javascript' }).end(TAG);
      }
      if (host === INSTALLATIONS_HOST && request.method === 'POST' && /^\/v1\/projects\/[^/]+\/installations$/.test(url.pathname)) {
        const body = JSON.parse(Buffer.concat(chunks).toString() || '{}');
        state.installations.push({ path: url.pathname, body, apiKey: request.headers['x-goog-api-key'] });
        const answer = { name: `${url.pathname.slice(4)}/${body.fid}`, fid: body.fid, refreshToken: 'refresh', authToken: { token: 'auth', expiresIn: '604800s' } };
        return response.writeHead(200, { ...CORS, 'Content-Type': 'application/json' }).end(JSON.stringify(answer));
      }
      if ([...COLLECTION_HOSTS, RELAY_HOST].includes(host) && url.pathname === '/g/collect') {
        const params = {};
        for (const [key, value] of url.searchParams) if (key.startsWith('ep.')) params[key.slice(3)] = value;
        state.hits.push({ host, name: url.searchParams.get('en'), params, bridge: url.searchParams.get('bridge'), tid: url.searchParams.get('tid') });
        return response.writeHead(204, CORS).end();
      }
      response.writeHead(404, CORS).end();
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    get hits() {
      return state.hits;
    },
    get installations() {
      return state.installations;
    },
    get tagLoads() {
      return state.tagLoads;
    },
    reset() {
      state.hits = [];
      state.installations = [];
      state.tagLoads = [];
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
