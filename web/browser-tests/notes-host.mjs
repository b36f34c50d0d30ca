// The notes page against the real store: the program's command table in a native host process
// (build/tests/notes_desktop/notes_command_host) behind a bridge stand-in, and the sidecar
// (build/quillo-notes-mcp-server) as a second writer on the same notes data folder.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, afterEach, before } from 'node:test';
import { guardLoopback, launchBrowser, serveDist } from './harness.mjs';
import { fakeBridge } from './fake-bridge.mjs';

const buildDir = process.env.QUILLO_BUILD_DIR ?? join(import.meta.dirname, '..', '..', 'build');
export const HOST_PATH = join(buildDir, 'tests', 'notes_desktop', 'notes_command_host');
export const SIDECAR_PATH = join(buildDir, 'quillo-notes-mcp-server');

export async function makeDataDir() {
  const folder = await mkdtemp(join(tmpdir(), 'quillo-notes-page-'));
  await writeFile(join(folder, 'notes-mcp-settings.json'), '{"readWriteEnabled": true}');
  return folder;
}

export async function removeDataDir(folder) {
  await rm(folder, { recursive: true, force: true });
}

export async function readStore(folder) {
  try {
    return JSON.parse(await readFile(join(folder, 'notes.json'), 'utf8'));
  } catch {
    return [];
  }
}

export function storeNote(id, fields = {}) {
  return { id, markdown: `body of ${id}`, createdAt: 1_000, updatedAt: 1_000, ...fields };
}

export async function seedStore(folder, notes) {
  await writeFile(join(folder, 'notes.json'), JSON.stringify(notes, null, 2));
}

// Starts the host; `call(command, args)` settles with its answer, `onEvent` gets its events.
// With `mcpHostOrigin` it also starts the program's MCP host, answering pages of that origin.
export function startHost(folder, { mcpHostOrigin } = {}) {
  // Its MCP port is the settings file's: none comes from the environment.
  const { QUILLO_NOTES_MCP_PORT: _ignored, ...environment } = process.env;
  const args = mcpHostOrigin ? ['--mcp-host', mcpHostOrigin] : [];
  const child = spawn(HOST_PATH, args, { env: { ...environment, QUILLO_NOTES_DATA_DIR: folder }, stdio: ['pipe', 'pipe', 'inherit'] });
  // A write still queued when the host is stopped meets a closed pipe; the calls it carried
  // never settle, which the waiting test reports.
  child.stdin.on('error', () => {});
  const waiting = new Map();
  const eventHandlers = new Set();
  let nextId = 1;
  const lines = createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    const message = JSON.parse(line);
    if ('event' in message) {
      for (const handler of eventHandlers) handler(message.event, message.payload);
      return;
    }
    const settle = waiting.get(message.id);
    waiting.delete(message.id);
    settle?.(message);
  });
  return {
    call(command, args) {
      const id = nextId++;
      child.stdin.write(`${JSON.stringify({ id, command, args })}\n`);
      return new Promise((resolve) => waiting.set(id, resolve));
    },
    onEvent(handler) {
      eventHandlers.add(handler);
    },
    stop() {
      // An answer being written when the host is stopped would arrive as a cut-off last line.
      lines.close();
      child.stdin.end();
      child.kill();
    },
  };
}

// One MCP tool call through the sidecar, as an outside assistant makes it.
export function sidecarTool(folder, name, args) {
  const request = JSON.stringify({ id: 1, jsonrpc: '2.0', method: 'tools/call', params: { name, arguments: args } });
  const run = spawnSync(SIDECAR_PATH, ['serve', '--stdio'], { input: `${request}\n`, env: { ...process.env, QUILLO_NOTES_DATA_DIR: folder }, encoding: 'utf8' });
  const answer = JSON.parse(run.stdout.trim().split('\n')[0]);
  if (answer.error || answer.result?.isError) throw new Error(`${name} failed: ${run.stdout}`);
  return JSON.parse(answer.result.content[0].text);
}

// The page's bridge stand-in: the program's commands go to the host through an exposed
// function; framework operations answer here (a window operation named in
// window.__failWindowCalls is refused). secrets answers the protected key storage; with
// broadcast, emitted events also reach the other pages of the browser context, as the
// program's events reach its other windows.
function notesBridge({ secrets, broadcast } = {}) {
  return fakeBridge({
    windowLabel: 'notes',
    protectedKeys: secrets,
    broadcast,
    otherCommands: async (command, args) => {
      if (command.startsWith('plugin:window|') && window.__failWindowCalls.has(command)) throw 'window call failed';
      if (command.startsWith('plugin:')) return null;
      const answer = await window.__hostInvoke(command, args);
      if (!answer.resolved) throw answer.value;
      return answer.value;
    },
  });
}

// Opens the notes page on a host. `interceptor(command, args, forward)` may delay or change
// any call; it defaults to forwarding. `services` are the outside service addresses the page is
// given; `context` opens it beside other pages; `secrets` and `broadcast`: see notesBridge.
// With `windows` the page reads the navigator of the Windows program's view.
export async function openNotesPage(browser, origin, host, { interceptor, mirror, services, context: shared, secrets, broadcast, windows } = {}) {
  const context = shared ?? (await browser.newContext());
  const page = await context.newPage();
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning' || message.type() === 'error') warnings.push(message.text());
  });
  page.on('pageerror', (error) => warnings.push(`page error: ${error.message}`));
  const forward = (command, args) => host.call(command, args);
  await page.exposeFunction('__hostInvoke', (command, args) => (interceptor ? interceptor(command, args, forward) : forward(command, args)));
  host.onEvent((event, payload) => {
    page.evaluate(([name, value]) => window.__nativeEmit?.(name, value), [event, payload]).catch(() => {});
  });
  await page.addInitScript(() => (window.__failWindowCalls = new Set()));
  await page.addInitScript(notesBridge({ secrets, broadcast }));
  if (services) await page.addInitScript((addresses) => (window.__QUILLO_SERVICE_ADDRESSES__ = Object.freeze(addresses)), services);
  if (windows) {
    await page.addInitScript(() => {
      const userAgent = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0';
      Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'Win32' });
      Object.defineProperty(Navigator.prototype, 'userAgent', { get: () => userAgent });
    });
  }
  if (mirror !== undefined) await page.addInitScript((text) => window.localStorage.setItem('quillo-notes-v2', text), JSON.stringify(mirror));
  await guardLoopback(page);
  await page.goto(`${origin}/notes.html`);
  return { page, context, warnings };
}

// The page's calls of one command; 'emit' gives its emits as { command: 'emit', args: { event, payload } }.
export function calls(page, command) {
  return page.evaluate(
    (name) =>
      name === 'emit'
        ? window.__bridgeRecord.emitted.map((args) => ({ command: 'emit', args }))
        : window.__bridgeRecord.invoked.filter((call) => call.command === name),
    command,
  );
}

// The ids of the sidebar's rows in their order, read as a user scrolls the tree from the top to
// the bottom: the tree draws only the rows near its view.
export function treeRowIds(page) {
  return page.evaluate(async () => {
    const tree = document.querySelector('.notes-tree[role="tree"]');
    if (!tree) return [];
    const drawn = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const byPlace = new Map();
    const start = tree.scrollTop;
    tree.scrollTop = 0;
    for (;;) {
      await drawn();
      for (const row of tree.querySelectorAll('.notes-row')) byPlace.set(row.offsetTop, row.dataset.noteId);
      if (tree.scrollTop + tree.clientHeight >= tree.scrollHeight - 1) break;
      tree.scrollTop += tree.clientHeight;
    }
    tree.scrollTop = start;
    return [...byPlace.entries()].sort((a, b) => a[0] - b[0]).map(([, id]) => id);
  });
}

// How many calls of the command the page made, without carrying their arguments out of it
// (a whole-list save at 1,000 notes is megabytes, and its copying is main-thread time).
export function callCount(page, command) {
  return page.evaluate((name) => window.__bridgeRecord.invoked.filter((call) => call.command === name).length, command);
}

// Waits in Node until a condition holds, failing after `limitMs` with what it waited for. The
// default is long for a loaded machine of two cores: a condition that holds ends the wait at once.
export async function eventually(check, what, limitMs = 60_000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Registers the suite's hooks (served pages, one browser, each test's page, host and folder
// cleaned up after it) and gives `open(notes, options)`: a fresh notes data folder seeded with
// the notes (none given: no notes.json), a host on it and the notes page on that host; with
// `beside` (an earlier result of open), a second page in its context on its host and folder.
// `policy` replaces the served pages' content security policy.
export function notesTestBed({ policy } = {}) {
  let server;
  let browser;
  const cleanups = [];
  before(async () => {
    server = await serveDist(undefined, policy ? { policy } : {});
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  afterEach(async () => {
    while (cleanups.length > 0) await cleanups.pop()();
  });
  return async function open(notes, { folder: given, beside, ...options } = {}) {
    if (beside) {
      const second = await openNotesPage(browser, server.origin, beside.host, { ...options, context: beside.context });
      return { folder: beside.folder, host: beside.host, ...second };
    }
    const folder = given ?? (await makeDataDir());
    if (notes) await seedStore(folder, notes);
    const host = startHost(folder);
    const opened = await openNotesPage(browser, server.origin, host, options);
    cleanups.push(async () => {
      await opened.context.close();
      host.stop();
      await removeDataDir(folder);
    });
    return { folder, host, ...opened };
  };
}
