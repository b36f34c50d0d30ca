// Shared by the browser tests: the built pages (web/dist) served over loopback HTTP, and
// Debian's Chromium driven through playwright-core (never a downloaded browser).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { chromium } from 'playwright-core';

const builtPages = join(import.meta.dirname, '..', 'dist');

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.ico': 'image/vnd.microsoft.icon',
  '.ttf': 'font/ttf',
  '.wav': 'audio/x-wav',
  '.txt': 'text/plain',
};

// Pages get a policy that refuses inline scripts, as the program's own does.
const PAGE_POLICY = "default-src 'self'; style-src 'self' 'unsafe-inline'";

// Serves web/dist (or another built folder) on 127.0.0.1 at a free port (or the one given); resolves to
// { origin, close() }. Pages get PAGE_POLICY unless another policy is given.
export async function serveDist(dist = builtPages, { policy = PAGE_POLICY, port = 0 } = {}) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    // Outside the program the main page reads its policy document here (the development server
    // relays the operator's); a document that allows everything.
    if (path === '/remote-control-config') {
      response.writeHead(200, { 'Content-Type': 'application/json' }).end('{"schemaVersion":1}');
      return;
    }
    const file = normalize(join(dist, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dist + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      const type = TYPES[extname(file)] ?? 'application/octet-stream';
      const headers = { 'Content-Type': type };
      if (type === 'text/html') headers['Content-Security-Policy'] = policy;
      response.writeHead(200, headers).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  const listening = server.address().port;
  return {
    origin: `http://127.0.0.1:${listening}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// extraArgs: further Chromium switches, for example the autoplay policy the program's webview has.
export function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      ...extraArgs,
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

// The desktop program's own content security policy (app/config/security.json), for tests that
// run a page under it; the policy host is the build's default.
export async function programPolicy(policyHost = 'quillo.app') {
  const config = JSON.parse(await readFile(join(import.meta.dirname, '..', '..', 'app', 'config', 'security.json'), 'utf8'));
  return config.csp.map(({ directive, sources }) => [directive, ...sources].join(' ').replaceAll('${policy_host}', policyHost)).join('; ');
}

// Requests that never leave the machine: loopback and the page's own blob: and data: addresses.
function staysLocal(address, allowHosts) {
  const { protocol, hostname } = new URL(address);
  return protocol === 'blob:' || protocol === 'data:' || hostname === '127.0.0.1' || allowHosts.includes(hostname);
}

// Watches every request of a page or browser context and resolves to the (live) list of those that
// leave loopback, for the test to assert empty. `allowHosts` are names the browser maps to a
// loopback stand-in. With `abort` the requests are routed and outside ones never go out; a handler
// the test routes after this one runs first and may answer an outside host itself. Without it
// they are only watched, and no route interception touches what the page sends.
export async function guardLoopback(target, { allowHosts = [], abort = true } = {}) {
  const outside = [];
  if (abort) {
    await target.route('**/*', (route) => {
      const address = route.request().url();
      if (staysLocal(address, allowHosts)) return route.continue();
      outside.push(address);
      return route.abort();
    });
  } else {
    target.on('request', (request) => {
      if (!staysLocal(request.url(), allowHosts)) outside.push(request.url());
    });
  }
  return outside;
}
