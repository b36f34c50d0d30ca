import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import type { McpInfo } from './clients';
import { COPIED_MARK_MS, McpIntegrationsPanel } from './McpIntegrationsPanel';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const baseInfo: McpInfo = {
  httpUrl: 'http://127.0.0.1:47843/mcp',
  httpPort: 47843,
  stdioCommand: '/opt/quillo/quillo-notes-mcp-server',
  stdioArgs: ['serve', '--stdio'],
  notesPath: '/home/u/.config/Quillo/notes.json',
  readWriteEnabled: false,
  host: { state: 'listening', port: 47843, instance: 'run-1' },
};

// An answer of this run's own host names the run.
const ownAnswer = (body: string, status = 200) => new Response(body, { status, headers: { 'X-Quillo-Instance': 'run-1' } });

// A promise the test settles by hand.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let bridge: FakeBridge;
let container: HTMLDivElement;
let root: Root | null;
let stored: McpInfo;
let probe: ReturnType<typeof vi.fn>;
let clipboard: { writeText: ReturnType<typeof vi.fn> };

const flush = () => act(async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
});

async function mount() {
  root = createRoot(container);
  await act(async () => root!.render(<McpIntegrationsPanel />));
  await flush();
}

async function unmount() {
  await act(async () => root?.unmount());
  root = null;
}

const text = () => container.textContent ?? '';
const button = (label: string) => {
  const found = [...container.querySelectorAll('button')].find((element) => element.textContent === label);
  if (!found) throw new Error(`no button "${label}" in: ${text()}`);
  return found;
};
const click = async (element: Element) => {
  await act(async () => (element as HTMLElement).click());
  await flush();
};
const portField = () => container.querySelector<HTMLInputElement>('#mcp-http-port')!;
async function typePort(value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(portField(), value);
    portField().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement('div');
  document.body.append(container);
  bridge = installFakeBridge();
  stored = { ...baseInfo };
  bridge.commands.quillo_notes_mcp_info = () => ({ ...stored });
  bridge.commands.quillo_notes_set_mcp_read_write = (args) => {
    stored = { ...stored, readWriteEnabled: args.enabled as boolean };
    return { readWriteEnabled: stored.readWriteEnabled, httpPort: stored.httpPort };
  };
  bridge.commands.quillo_notes_set_mcp_port = (args) => {
    const port = args.port as number;
    stored = { ...stored, httpPort: port, httpUrl: `http://127.0.0.1:${port}/mcp` };
    return { readWriteEnabled: stored.readWriteEnabled, httpPort: port };
  };
  probe = vi.fn(async () => ownAnswer(JSON.stringify({ result: { tools: [] } })));
  vi.stubGlobal('fetch', probe);
  clipboard = { writeText: vi.fn(async () => {}) };
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
});

afterEach(async () => {
  await unmount();
  container.remove();
  removeFakeBridge();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const commands = () => bridge.invoked.map((call) => call.command);

describe('opening', () => {
  it('loads the info, then probes once, and shows the connected status', async () => {
    await mount();
    expect(commands()).toEqual(['quillo_notes_mcp_info']);
    expect(probe).toHaveBeenCalledTimes(1);
    expect(probe.mock.calls[0][0]).toBe('http://127.0.0.1:47843/mcp');
    expect(text()).toContain('Local MCP server connected');
    expect(portField().value).toBe('47843');
    expect(text()).toContain('HTTP: http://127.0.0.1:47843/mcp');
    expect(text()).toContain('Stdio: /opt/quillo/quillo-notes-mcp-server serve --stdio');
    expect(text()).toContain('Store: /home/u/.config/Quillo/notes.json');
  });

  it('stays on the loading text when the info is refused', async () => {
    bridge.commands.quillo_notes_mcp_info = () => {
      throw 'Unable to resolve user data directory';
    };
    await mount();
    expect(text()).toBe('Loading MCP integration settings...');
    expect(probe).not.toHaveBeenCalled();
  });

  it('shows "Checking local server..." until the probe answers', async () => {
    const answer = deferred<Response>();
    probe.mockImplementation(() => answer.promise);
    await mount();
    expect(text()).toContain('Checking local server...');
    answer.resolve(ownAnswer('not json'));
    await flush();
    expect(text()).toContain('Local MCP server offline');
  });

  it.each([
    [
      'the host could not bind: another program holds the port',
      { state: 'port-held', port: 47843, instance: 'run-1', error: 'Address already in use' },
      'Local MCP server not started: another program holds port 47843 (Address already in use)',
    ],
    [
      'the host could not bind for another reason',
      { state: 'not-started', port: 80, instance: 'run-1', error: 'Permission denied' },
      'Local MCP server not started on port 80: Permission denied',
    ],
  ] as const)('%s: said with the host\'s own error, and nothing probed', async (_case, host, line) => {
    stored = { ...baseInfo, host: { ...host } };
    await mount();
    expect(probe).not.toHaveBeenCalled();
    expect(container.querySelector('[data-status]')?.textContent).toBe(line);
    expect(container.querySelector('[data-status]')?.className).toContain('text-red-600');
  });

  it.each([
    ['without the run\'s identity', new Response(JSON.stringify({ result: { tools: [] } }))],
    ['naming another run', new Response(JSON.stringify({ result: { tools: [] } }), { headers: { 'X-Quillo-Instance': 'run-0' } })],
  ])('a tools list %s is another program, never "connected"', async (_case, response) => {
    probe.mockImplementation(async () => response);
    await mount();
    expect(container.querySelector('[data-status]')?.textContent).toBe("Another program answers on port 47843, not Quillo's MCP server");
  });

  it.each([
    ['before the info arrives', 'info'],
    ['before the probe answers', 'probe'],
  ])('closed %s: nothing is applied and nothing throws', async (_case, held) => {
    const info = deferred<McpInfo>();
    const answer = deferred<Response>();
    if (held === 'info') bridge.commands.quillo_notes_mcp_info = () => info.promise;
    probe.mockImplementation(() => answer.promise);
    await mount();
    await unmount();
    info.resolve({ ...baseInfo });
    answer.resolve(ownAnswer(JSON.stringify({ result: { tools: [] } })));
    await flush();
    expect(container.textContent).toBe('');
    expect(probe).toHaveBeenCalledTimes(held === 'info' ? 0 : 1);
  });
});

describe('read/write switch', () => {
  it('stores the opposite of what it shows and shows the new info', async () => {
    await mount();
    await click(button('Read-only'));
    expect(bridge.invoked.at(-2)).toEqual({ command: 'quillo_notes_set_mcp_read_write', args: { enabled: true } });
    expect(commands().at(-1)).toBe('quillo_notes_mcp_info');
    expect(button('Read-write').getAttribute('aria-pressed')).toBe('true');
    expect(probe).toHaveBeenCalledTimes(1);
  });

  it('two quick clicks both send the value shown at the time', async () => {
    await mount();
    const held = deferred<unknown>();
    const original = bridge.commands.quillo_notes_set_mcp_read_write;
    bridge.commands.quillo_notes_set_mcp_read_write = (args) => held.promise.then(() => original(args));
    const switchButton = button('Read-only');
    await click(switchButton);
    await click(switchButton);
    held.resolve(null);
    await flush();
    const sent = bridge.invoked.filter((call) => call.command === 'quillo_notes_set_mcp_read_write');
    expect(sent.map((call) => call.args.enabled)).toEqual([true, true]);
  });

  it('a refused change keeps the info', async () => {
    await mount();
    bridge.commands.quillo_notes_set_mcp_read_write = () => {
      throw 'Failed to write settings';
    };
    await click(button('Read-only'));
    expect(button('Read-only')).toBeTruthy();
  });
});

describe('port', () => {
  it.each(['0', '65536', '80.5', '', 'abc'])('"%s" gives the range message and sends nothing', async (value) => {
    await mount();
    await typePort(value);
    await click(button('Save port'));
    expect(text()).toContain('Use a port from 1 to 65535.');
    // Drawn as an error, not in the help text's grey.
    expect(container.querySelector('[role="alert"]')?.className).toContain('text-red-600');
    expect(commands()).not.toContain('quillo_notes_set_mcp_port');
  });

  it.each([
    ['1', 1],
    ['65535', 65535],
  ])('"%s" is saved and the fields follow the new info', async (value, port) => {
    await mount();
    await typePort(value);
    await click(button('Save port'));
    expect(bridge.invoked.find((call) => call.command === 'quillo_notes_set_mcp_port')?.args).toEqual({ port });
    expect(text()).toContain('Saved. Restart Quillo for the HTTP server to bind to this port.');
    expect(portField().value).toBe(String(port));
    expect(text()).toContain(`HTTP: http://127.0.0.1:${port}/mcp`);
    expect(container.querySelector('[role="alert"]')).toBeNull();
    // The host listens on the port it bound at start until the next start: the snippet names that one.
    expect(container.querySelector('pre')?.textContent).toContain('"url": "http://127.0.0.1:47843/mcp"');
    // The status still reports the probe of the port the host bound at start.
    expect(text()).toContain('Local MCP server connected');
    expect(probe).toHaveBeenCalledTimes(1);
  });

  it('editing clears the message; a refused save keeps info, text and message', async () => {
    await mount();
    await typePort('0');
    await click(button('Save port'));
    await typePort('5000');
    expect(text()).not.toContain('Use a port from 1 to 65535.');
    await click(button('Save port'));
    bridge.commands.quillo_notes_set_mcp_port = () => {
      throw 'Failed to write settings';
    };
    await typePort('6000');
    await click(button('Save port'));
    expect(portField().value).toBe('6000');
    expect(text()).toContain('HTTP: http://127.0.0.1:5000/mcp');
    expect(text()).not.toContain('Saved.');
  });
});

describe('copy buttons', () => {
  it('config then prompt within the mark time: only the prompt shows, for its own 1,600 ms', async () => {
    await mount();
    await click(button('Copy config'));
    expect(clipboard.writeText).toHaveBeenLastCalledWith(container.querySelector('pre')!.textContent);
    expect(text()).toContain('Copied config');
    await act(async () => vi.advanceTimersByTime(1000));
    await click(button('Copy install prompt'));
    expect(text()).toContain('Copied prompt');
    expect(text()).toContain('Copy config');
    await act(async () => vi.advanceTimersByTime(COPIED_MARK_MS - 1));
    expect(text()).toContain('Copied prompt');
    await act(async () => vi.advanceTimersByTime(1));
    expect(text()).toContain('Copy install prompt');
  });

  it('config twice, 1 s apart: the mark lasts until 1,600 ms after the second', async () => {
    await mount();
    await click(button('Copy config'));
    await act(async () => vi.advanceTimersByTime(1000));
    await click(button('Copied config'));
    await act(async () => vi.advanceTimersByTime(COPIED_MARK_MS - 1));
    expect(text()).toContain('Copied config');
    await act(async () => vi.advanceTimersByTime(1));
    expect(text()).toContain('Copy config');
  });

  it('a failed clipboard write keeps the plain text', async () => {
    clipboard.writeText.mockRejectedValue(new Error('denied'));
    await mount();
    await click(button('Copy config'));
    expect(text()).toContain('Copy config');
  });
});

describe('client list', () => {
  it('selecting a client shows its snippet, label and, for cursor and vscode only, the install link', async () => {
    await mount();
    expect(container.querySelector('a')).toBeNull();
    await click(container.querySelector('[data-client-id="cursor"]')!);
    expect(container.querySelector('a')?.getAttribute('href')).toMatch(/^cursor:\/\/anysphere\.cursor-deeplink\/mcp\/install\?/);
    await click(container.querySelector('[data-client-id="codex-cli"]')!);
    expect(container.querySelector('pre')?.textContent).toBe('[mcp_servers.quillo-notes]\nurl = "http://127.0.0.1:47843/mcp"');
    expect(text()).toContain('~/.codex/config.toml or .codex/config.toml · TOML');
    expect(container.querySelector('a')).toBeNull();
  });
});
