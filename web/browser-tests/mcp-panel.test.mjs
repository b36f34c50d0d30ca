// The notes page's MCP integrations panel in Chromium: its status probe against the real MCP
// host (started with this test's page origin as the pages' origin), the snippets and install
// links read off the page, each of them connected with the official MCP client library, and the
// copy buttons with the real clipboard.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { copyFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';
import { guardLoopback, launchBrowser, serveDist } from './harness.mjs';
import { fakeBridge } from './fake-bridge.mjs';
import { openNotesPage, startHost as startNotesHost } from './notes-host.mjs';

const root = join(import.meta.dirname, '..', '..');
const buildDir = process.env.QUILLO_BUILD_DIR ?? join(root, 'build');
const hostPath = join(buildDir, 'tests', 'mcp_host', 'mcp_http_test_host');
// The official MCP client library, as pinned by the interoperability tests.
const sdk = join(root, 'tests', 'interop', 'node_modules', '@modelcontextprotocol', 'sdk', 'dist', 'esm', 'client');
const { Client } = await import(pathToFileURL(join(sdk, 'index.js')));
const { StdioClientTransport } = await import(pathToFileURL(join(sdk, 'stdio.js')));
const { StreamableHTTPClientTransport } = await import(pathToFileURL(join(sdk, 'streamableHttp.js')));

// The program's own connect-src for the loopback MCP host.
const POLICY = "default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self' http://127.0.0.1:*";

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The program's MCP host on its own; resolves, once it answers, to its stop and this run's
// identity, which it prints first.
async function startHost(dataDir, port, pageOrigin) {
  const args = pageOrigin ? ['--page-origin', pageOrigin] : [];
  const child = spawn(hostPath, args, {
    env: { ...process.env, QUILLO_NOTES_DATA_DIR: dataDir, QUILLO_NOTES_MCP_PORT: String(port) },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const [line] = await once(createInterface({ input: child.stdout }), 'line');
  const instance = /^instance (\w+)$/.exec(line)[1];
  for (let attempt = 0; attempt < 200; attempt++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/health`)).ok) break;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
  return { stop: () => new Promise((resolve) => (child.once('exit', resolve), child.kill())), instance };
}

// A stand-in of the bridge that answers only the three MCP commands with the given info.
function mcpBridge(info) {
  return fakeBridge({
    windowLabel: 'notes',
    answers: {
      quillo_notes_mcp_info: (_args, info) => structuredClone(info),
      quillo_notes_set_mcp_read_write: (args, info) => {
        info.readWriteEnabled = args.enabled;
        return {};
      },
      quillo_notes_set_mcp_port: (args, info) => {
        info.httpPort = args.port;
        return {};
      },
    },
    refuseUnknown: true,
    data: info,
  });
}

let server;
let browser;
let dataDir;
let sidecar;

before(async () => {
  server = await serveDist(undefined, { policy: POLICY });
  browser = await launchBrowser();
  dataDir = await mkdtemp(join(tmpdir(), 'quillo-mcp-panel-'));
  // The stdio snippets must survive a path with a space.
  await mkdir(join(dataDir, 'Quillo Apps'));
  sidecar = join(dataDir, 'Quillo Apps', 'quillo-notes-mcp-server');
  await copyFile(join(buildDir, 'quillo-notes-mcp-server'), sidecar);
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (dataDir) await rm(dataDir, { recursive: true, force: true });
});

async function openPanel(info) {
  const context = await browser.newContext();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
  const page = await context.newPage();
  const outside = await guardLoopback(page);
  await page.addInitScript(mcpBridge(info));
  await page.goto(`${server.origin}/notes.html`);
  await page.click('[aria-label="Open integrations"]');
  return { page, context, outside };
}

const panelInfo = (port, instance) => ({
  httpUrl: `http://127.0.0.1:${port}/mcp`,
  httpPort: port,
  stdioCommand: sidecar,
  stdioArgs: ['serve', '--stdio'],
  notesPath: join(dataDir, 'notes.json'),
  readWriteEnabled: false,
  host: { state: 'listening', port, instance },
});

// The panel's status in a notes page on the program's own command table (the command host) with
// its MCP host started as the setup hook starts it, so the info and the host's bind are the
// program's own.
describe('status probe', () => {
  // A data folder whose settings give the MCP port.
  async function folderWithPort(port) {
    const folder = await mkdtemp(join(tmpdir(), 'quillo-mcp-status-'));
    await writeFile(join(folder, 'notes-mcp-settings.json'), JSON.stringify({ readWriteEnabled: false, httpPort: port }));
    return folder;
  }

  // Another program on a port: it answers the tools list to the pages' origin, preflight
  // included, as an MCP server of its own would, but it is not this run's host.
  async function otherMcpProgram(port) {
    const server = createHttpServer((request, response) => {
      const headers = {
        'access-control-allow-origin': request.headers.origin ?? '*',
        'access-control-allow-headers': 'content-type, mcp-protocol-version',
        'access-control-allow-methods': 'POST, OPTIONS',
      };
      if (request.method === 'OPTIONS') return response.writeHead(204, headers).end();
      request.resume();
      request.on('end', () => response.writeHead(200, { ...headers, 'content-type': 'application/json' }).end('{"jsonrpc":"2.0","id":1,"result":{"tools":[]}}'));
    });
    await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
    return () => new Promise((resolve) => (server.closeAllConnections(), server.close(resolve)));
  }

  // A program that takes connections on a port and never answers; resolves `probed` at its first.
  async function silentListener(port) {
    let probed;
    const reached = new Promise((resolve) => (probed = resolve));
    const sockets = [];
    const server = createServer((socket) => {
      sockets.push(socket);
      probed();
    });
    await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
    return { reached, close: () => new Promise((resolve) => (sockets.forEach((socket) => socket.destroy()), server.close(resolve))) };
  }

  async function openStatus(folder, { clock = false } = {}) {
    const host = startNotesHost(folder, { mcpHostOrigin: server.origin });
    const { page, context } = await openNotesPage(browser, server.origin, host, {});
    if (clock) {
      await page.clock.install();
      await page.clock.pauseAt(Date.now() + 1000);
    }
    await page.locator('#notes-root > *').waitFor();
    return {
      page,
      status: page.locator('[data-status]'),
      open: () => page.getByRole('button', { name: 'Open integrations' }).click(),
      close: async () => {
        await context.close();
        host.stop();
        await rm(folder, { recursive: true, force: true });
      },
    };
  }

  test("this run's own host: connected", async () => {
    const port = await freePort();
    const panel = await openStatus(await folderWithPort(port));
    try {
      await panel.open();
      await panel.page.getByText('Local MCP server connected').waitFor({ timeout: 10_000 });
    } finally {
      await panel.close();
    }
  });

  test('the notes panel reports another program holding the port, with the host\'s bind error, though that program answers MCP', async () => {
    const port = await freePort();
    const stopOther = await otherMcpProgram(port);
    const panel = await openStatus(await folderWithPort(port));
    try {
      await panel.open();
      await panel.page.getByText(`Local MCP server not started: another program holds port ${port} (Address already in use)`).waitFor({ timeout: 10_000 });
      assert.equal(await panel.page.getByText('Local MCP server connected').count(), 0);
    } finally {
      await panel.close();
      await stopOther();
    }
  });

  test('a tools list from another program on the probed port is never "connected"', async () => {
    const [hostPort, otherPort] = [await freePort(), await freePort()];
    const stopOther = await otherMcpProgram(otherPort);
    const panel = await openStatus(await folderWithPort(hostPort));
    try {
      // The host listens on its port; the port saved afterwards is where the panel then looks.
      await panel.open();
      await panel.page.getByText('Local MCP server connected').waitFor({ timeout: 10_000 });
      await panel.page.locator('#mcp-http-port').fill(String(otherPort));
      await panel.page.getByRole('button', { name: 'Save port' }).click();
      await panel.page.getByText('Saved. Restart Quillo for the HTTP server to bind to this port.').waitFor();
      await panel.page.getByRole('button', { name: 'Close integrations' }).click();
      await panel.open();
      await panel.page.getByText(`Another program answers on port ${otherPort}, not Quillo's MCP server`).waitFor({ timeout: 10_000 });
    } finally {
      await panel.close();
      await stopOther();
    }
  });

  test('a listener that never answers is offline once 3 s of the page\'s time have passed', async () => {
    const [hostPort, silentPort] = [await freePort(), await freePort()];
    const silent = await silentListener(silentPort);
    const panel = await openStatus(await folderWithPort(hostPort), { clock: true });
    try {
      await panel.open();
      await panel.page.getByText('Local MCP server connected').waitFor({ timeout: 10_000 });
      await panel.page.locator('#mcp-http-port').fill(String(silentPort));
      await panel.page.getByRole('button', { name: 'Save port' }).click();
      await panel.page.getByText('Saved. Restart Quillo for the HTTP server to bind to this port.').waitFor();
      await panel.page.getByRole('button', { name: 'Close integrations' }).click();
      await panel.open();
      await silent.reached;
      assert.equal(await panel.status.textContent(), 'Checking local server...');
      await panel.page.clock.runFor(3000);
      await panel.page.getByText('Local MCP server offline').waitFor();
    } finally {
      await panel.close();
      await silent.close();
    }
  });

  test('the host answering only the program origin (refused preflight): offline', async () => {
    const port = await freePort();
    const { stop, instance } = await startHost(dataDir, port);
    const { page, context } = await openPanel(panelInfo(port, instance));
    try {
      await page.getByText('Local MCP server offline').waitFor({ timeout: 10_000 });
    } finally {
      await context.close();
      await stop();
    }
  });

  test('no host: offline', async () => {
    const port = await freePort();
    const { page, context } = await openPanel(panelInfo(port, 'run-1'));
    try {
      await page.getByText('Local MCP server offline').waitFor({ timeout: 10_000 });
    } finally {
      await context.close();
    }
  });
});

// Where a snippet tells a client to reach the server.
function serverTarget(id, snippet) {
  if (id === 'codex-cli') return { url: /^url = "(.*)"$/m.exec(snippet)[1] };
  const config = JSON.parse(snippet);
  const entry = (config.mcpServers ?? config.servers ?? config.context_servers ?? config.mcp?.servers ?? config.mcp)['quillo-notes'];
  if (Array.isArray(entry.command)) return { command: entry.command[0], args: entry.command.slice(1) };
  if (entry.command) return { command: entry.command, args: entry.args };
  return { url: entry.url ?? entry.serverUrl ?? entry.httpUrl };
}

async function listToolsThrough(target) {
  const transport = target.url
    ? new StreamableHTTPClientTransport(new URL(target.url))
    : new StdioClientTransport({ command: target.command, args: target.args, env: { QUILLO_NOTES_DATA_DIR: dataDir } });
  const client = new Client({ name: 'quillo-panel-test', version: '1.0.0' });
  await client.connect(transport);
  try {
    return (await client.listTools()).tools.map((tool) => tool.name).sort();
  } finally {
    await client.close();
  }
}

const TOOLS = ['create_note', 'list_notes', 'read_note', 'search_notes', 'update_note'];

test('every snippet and both install links, as the page shows them, connect and list the five tools', async () => {
  const port = await freePort();
  const { stop, instance } = await startHost(dataDir, port, server.origin);
  const { page, context } = await openPanel(panelInfo(port, instance));
  try {
    await page.getByText('Local MCP server connected').waitFor({ timeout: 10_000 });
    const ids = await page.$$eval('[data-client-id]', (buttons) => buttons.map((button) => button.dataset.clientId));
    assert.equal(ids.length, 15);
    const links = {};
    for (const id of ids) {
      await page.click(`[data-client-id="${id}"]`);
      const snippet = await page.textContent('pre[data-snippet]');
      const href = await page.$eval('a', (link) => link.getAttribute('href')).catch(() => null);
      if (href) links[id] = href;
      assert.deepEqual(await listToolsThrough(serverTarget(id, snippet)), TOOLS, id);
    }
    assert.deepEqual(Object.keys(links), ['cursor', 'vscode']);
    const config = (href, encoded) => JSON.parse(Buffer.from(encoded ? decodeURIComponent(href) : href, 'base64').toString('utf8'));
    const cursor = config(new URL(links.cursor).searchParams.get('config').replace(/ /g, '+'));
    assert.deepEqual(await listToolsThrough({ command: cursor.command, args: cursor.args }), TOOLS);
    const vscodeConfig = /&config=(.*)$/.exec(links.vscode)[1];
    const vscode = config(vscodeConfig, true);
    assert.deepEqual(vscode, { name: 'quillo-notes', type: 'http', url: `http://127.0.0.1:${port}/mcp` });
    assert.deepEqual(await listToolsThrough({ url: vscode.url }), TOOLS);
  } finally {
    await context.close();
    await stop();
  }
});

test('copy buttons write the real clipboard and keep their mark for 1,600 ms', async () => {
  const { page, context } = await openPanel(panelInfo(await freePort(), 'run-1'));
  try {
    // A paused clock: the marks' timers run only as far as the test moves it.
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await page.clock.pauseAt(new Date('2026-01-01T00:00:01Z'));
    await page.getByText('Copy config').waitFor();
    const snippet = await page.textContent('pre[data-snippet]');
    await page.getByText('Copy config').click();
    await page.getByText('Copied config').waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), snippet);
    await page.clock.runFor(1000);
    await page.getByText('Copy install prompt').click();
    await page.getByText('Copied prompt').waitFor();
    assert.ok((await page.evaluate(() => navigator.clipboard.readText())).startsWith('Add the Quillo Notes MCP server to my Claude Code config'));
    assert.equal(await page.getByText('Copied config').count(), 0);
    await page.clock.runFor(1599);
    assert.equal(await page.getByText('Copied prompt').count(), 1);
    await page.clock.runFor(1);
    await page.getByText('Copy install prompt').waitFor();
  } finally {
    await context.close();
  }
});
