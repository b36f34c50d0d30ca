// The integrations panel's calls: the program's MCP commands and the status probe of its
// loopback MCP host, and what the panel's status line says.
import { invoke } from '../../shared/bridge';
import type { McpInfo } from './clients';

export function fetchMcpInfo(): Promise<McpInfo> {
  return invoke<McpInfo>('quillo_notes_mcp_info');
}

export async function setMcpReadWrite(enabled: boolean): Promise<McpInfo> {
  await invoke('quillo_notes_set_mcp_read_write', { enabled });
  return fetchMcpInfo();
}

export async function setMcpPort(port: number): Promise<McpInfo> {
  await invoke('quillo_notes_set_mcp_port', { port });
  return fetchMcpInfo();
}

// A program that holds the port but never answers ends in "offline" well within 3 s.
export const PROBE_TIME_LIMIT_MS = 2500;

// The header in which the program's host names its run, readable by the pages' origin.
export const INSTANCE_HEADER = 'X-Quillo-Instance';

// "connected": this run's own host answered the tools list; "foreign": something else answered
// (another program on the port, or a host of another run); "offline": no answer in time.
export type ProbeResult = 'connected' | 'foreign' | 'offline';

export async function probeMcpServer(httpUrl: string, instance: string | undefined, timeLimitMs = PROBE_TIME_LIMIT_MS): Promise<ProbeResult> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeLimitMs);
  try {
    const response = await fetch(httpUrl, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'mcp-protocol-version': '2025-06-18' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} }),
      signal: controller.signal,
    });
    const text = await response.text();
    if (!instance || response.headers.get(INSTANCE_HEADER) !== instance) return 'foreign';
    if (response.status < 200 || response.status > 299) return 'foreign';
    const body: unknown = JSON.parse(text);
    const result = body && typeof body === 'object' ? (body as { result?: unknown }).result : undefined;
    return Array.isArray(result && typeof result === 'object' ? (result as { tools?: unknown }).tools : undefined) ? 'connected' : 'foreign';
  } catch {
    return 'offline';
  } finally {
    clearTimeout(timer);
  }
}

export type McpStatus = 'checking' | ProbeResult | 'port-held' | 'not-started';

// Whether to probe at all: a host that could not bind is not there to be asked.
export function statusFromHost(info: McpInfo): McpStatus | null {
  const state = info.host?.state;
  return state === 'port-held' || state === 'not-started' ? state : null;
}

export function statusText(status: McpStatus, info: McpInfo | null): string {
  const port = info?.host?.port ?? info?.httpPort;
  switch (status) {
    case 'checking':
      return 'Checking local server...';
    case 'connected':
      return 'Local MCP server connected';
    case 'port-held':
      return `Local MCP server not started: another program holds port ${port} (${info?.host?.error})`;
    case 'not-started':
      return `Local MCP server not started on port ${port}: ${info?.host?.error}`;
    case 'foreign':
      return `Another program answers on port ${info?.httpPort}, not Quillo's MCP server`;
    case 'offline':
      return 'Local MCP server offline';
  }
}

// Whether the status line tells of a failure (drawn in the error style).
export function isStatusProblem(status: McpStatus): boolean {
  return status === 'port-held' || status === 'not-started' || status === 'foreign' || status === 'offline';
}

// The details the snippets and install links name: the port this run's host listens on while it
// listens (a port saved since takes effect only at the next start), else the saved one.
export function listeningInfo(info: McpInfo): McpInfo {
  const host = info.host;
  if (host?.state !== 'listening' || host.port === info.httpPort) return info;
  return { ...info, httpPort: host.port, httpUrl: `http://127.0.0.1:${host.port}/mcp` };
}

// The port field's text as the browser converts it (empty is 0); an integer from 1 to 65535,
// else null.
export function parsePortText(text: string): number | null {
  const port = Number(text);
  return Number.isInteger(port) && port >= 1 && port <= 65535 ? port : null;
}
