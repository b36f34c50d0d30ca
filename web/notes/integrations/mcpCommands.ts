// The integrations panel's calls: the program's MCP commands and the status probe of its
// loopback MCP host.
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

// A program that holds the port but never answers must still end in "offline".
export const PROBE_TIME_LIMIT_MS = 5000;

// True only for a 2xx answer whose JSON body has an array at result.tools.
export async function probeMcpServer(httpUrl: string, timeLimitMs = PROBE_TIME_LIMIT_MS): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeLimitMs);
  try {
    const response = await fetch(httpUrl, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'mcp-protocol-version': '2025-06-18' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} }),
      signal: controller.signal,
    });
    if (response.status < 200 || response.status > 299) return false;
    const body: unknown = JSON.parse(await response.text());
    const result = body && typeof body === 'object' ? (body as { result?: unknown }).result : undefined;
    return Array.isArray(result && typeof result === 'object' ? (result as { tools?: unknown }).tools : undefined);
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

// The port field's text as the browser converts it (empty is 0); an integer from 1 to 65535,
// else null.
export function parsePortText(text: string): number | null {
  const port = Number(text);
  return Number.isInteger(port) && port >= 1 && port <= 65535 ? port : null;
}
