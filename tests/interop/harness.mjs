// Shared by the interoperability tests: the built sidecar and HTTP host, a notes data folder of
// their own, and clients of the official MCP library connected to them.
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const root = join(import.meta.dirname, '..', '..');
export const buildDir = process.env.QUILLO_BUILD_DIR ?? join(root, 'build');
// QUILLO_SIDECAR_UNDER_TEST may name the Windows build's .exe instead, started through Wine
// (QUILLO_WINE, "wine" by default) in the Wine prefix of the environment.
const sidecarUnderTest = process.env.QUILLO_SIDECAR_UNDER_TEST || join(buildDir, 'quillo-notes-mcp-server');
const windowsSidecar = sidecarUnderTest.endsWith('.exe');
// QUILLO_HOST_UNDER_TEST may name the Windows build of the HTTP host program, started the same way.
const hostUnderTest = process.env.QUILLO_HOST_UNDER_TEST || join(buildDir, 'tests', 'mcp_host', 'mcp_http_test_host');
const windowsHost = hostUnderTest.endsWith('.exe');

export async function makeDataDir() {
  return mkdtemp(join(tmpdir(), 'quillo-mcp-interop-'));
}

export async function removeDataDir(dir) {
  await rm(dir, { recursive: true, force: true });
}

export async function setWriteSwitch(dir, on) {
  await writeFile(join(dir, 'notes-mcp-settings.json'), JSON.stringify({ readWriteEnabled: on }));
}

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

// The port a host program names on its first line of output ("port {port}").
function portNamed(output) {
  return new Promise((resolve, reject) => {
    let text = '';
    output.on('data', (chunk) => {
      text += chunk;
      const line = /^port (\d+)\r?\n/.exec(text);
      if (line) resolve(Number(line[1]));
    });
    output.on('end', () => reject(new Error(`the host program named no port: ${text}`)));
  });
}

// Starts the desktop program's HTTP host on a free port; resolves once /health answers. The
// Windows build runs under Wine on a free port it binds and names itself, with every peer taken
// for our user: Wine's TCP table names no owner of a connection, so the Windows peer check would
// refuse every client there (it has tests of its own).
export async function startHttpHost(dataDir) {
  const env = { ...process.env, QUILLO_NOTES_DATA_DIR: dataDir };
  let child, port;
  if (windowsHost) {
    child = spawn(process.env.QUILLO_WINE || 'wine', [hostUnderTest, '--free-port', '--peers', 'any'], {
      env,
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    port = await portNamed(child.stdout);
  } else {
    port = await freePort();
    child = spawn(hostUnderTest, [], {
      env: { ...env, QUILLO_NOTES_MCP_PORT: String(port) },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
  }
  const url = `http://127.0.0.1:${port}`;
  for (let attempt = 0; attempt < 200; attempt++) {
    try {
      const response = await fetch(`${url}/health`);
      if (response.ok) break;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
  return {
    url,
    stop: () =>
      new Promise((resolve) => {
        child.once('exit', resolve);
        child.kill();
      }),
  };
}

// A connected client and the transport errors it saw.
async function connect(transport) {
  const client = new Client({ name: 'quillo-interop-test', version: '1.0.0' });
  const errors = [];
  client.onerror = (error) => errors.push(error);
  await client.connect(transport);
  return { client, errors };
}

// The SDK starts the sidecar with a reduced environment, so the data folder (and Wine's prefix)
// is passed on.
export function connectStdio(dataDir) {
  const wine = { WINEPREFIX: process.env.WINEPREFIX, WINEDEBUG: process.env.WINEDEBUG ?? '-all' };
  return connect(
    new StdioClientTransport({
      command: windowsSidecar ? process.env.QUILLO_WINE || 'wine' : sidecarUnderTest,
      args: [...(windowsSidecar ? [sidecarUnderTest] : []), 'serve', '--stdio'],
      env: { QUILLO_NOTES_DATA_DIR: dataDir, ...(windowsSidecar ? wine : {}) },
      stderr: 'inherit',
    }),
  );
}

export function connectHttp(hostUrl) {
  return connect(new StreamableHTTPClientTransport(new URL(`${hostUrl}/mcp`)));
}

// The tool's text answer, parsed.
export async function callJson(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  if (result.isError !== false || result.content.length !== 1 || result.content[0].type !== 'text')
    throw new Error(`unexpected tool result: ${JSON.stringify(result)}`);
  return JSON.parse(result.content[0].text);
}
