// The MCP clients the integrations panel can configure, and the texts it builds for them: each
// client's configuration snippet, the install prompt for an AI assistant, the stdio command line
// and the two install links. Plain functions over the connection details the program reports.

export interface McpInfo {
  httpUrl: string;
  httpPort: number;
  stdioCommand: string;
  stdioArgs: string[];
  notesPath: string;
  readWriteEnabled: boolean;
  // The program's own HTTP host in this run: its identity and how its bind went.
  host?: McpHostReport;
}

export interface McpHostReport {
  state: 'starting' | 'listening' | 'port-held' | 'not-started';
  port: number;
  instance: string;
  error?: string;
}

export const MCP_SERVER_KEY = 'quillo-notes';

export type McpTransport = 'http' | 'stdio';

export interface McpClientEntry {
  id: string;
  name: string;
  configPath: string;
  transport: McpTransport;
  configLabel: string;
  buildConfig: (info: McpInfo) => string;
  buildDeeplink?: (info: McpInfo) => string;
}

// The clients' own published values.
const OPENCODE_SCHEMA_URL = 'https://opencode.ai/config.json';
const CURSOR_INSTALL_BASE = 'cursor://anysphere.cursor-deeplink/mcp/install';
const VSCODE_INSTALL_BASE = 'vscode:mcp/install';

type Entry = Record<string, unknown>;

const stdioEntry = (info: McpInfo): Entry => ({ command: info.stdioCommand, args: info.stdioArgs });
const typedHttpEntry = (info: McpInfo): Entry => ({ type: 'http', url: info.httpUrl });
const serverUrlEntry = (info: McpInfo): Entry => ({ serverUrl: info.httpUrl });
const httpUrlEntry = (info: McpInfo): Entry => ({ httpUrl: info.httpUrl });
const urlEntry = (info: McpInfo): Entry => ({ url: info.httpUrl });
const copilotHttpEntry = (info: McpInfo): Entry => ({ type: 'http', url: info.httpUrl, tools: ['*'] });
const localCommandEntry = (info: McpInfo): Entry => ({
  type: 'local',
  command: [info.stdioCommand, ...info.stdioArgs],
  enabled: true,
});

const pretty = (value: unknown): string => JSON.stringify(value, null, 2);

// A snippet that puts the server's entry under one section key.
const underSection =
  (section: string, entry: (info: McpInfo) => Entry) =>
  (info: McpInfo): string =>
    pretty({ [section]: { [MCP_SERVER_KEY]: entry(info) } });

// Standard Base64 (with padding) of the UTF-8 bytes of the value's compact JSON text.
export function base64Utf8Json(value: unknown): string {
  const bytes = new TextEncoder().encode(JSON.stringify(value));
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

// A part holding any white space is wrapped in double quotes, its own quotes escaped with a
// backslash; backslashes stay single.
export function quoteArgIfNeeded(part: string): string {
  return /\s/u.test(part) ? `"${part.replace(/"/g, '\\"')}"` : part;
}

export function formatStdioCommand(command: string, args: readonly string[]): string {
  return [command, ...args].map(quoteArgIfNeeded).join(' ');
}

export const MCP_CLIENTS: readonly McpClientEntry[] = [
  {
    id: 'claude-code',
    name: 'Claude Code',
    configPath: 'project .mcp.json or user ~/.claude/settings.json',
    transport: 'http',
    configLabel: 'mcpServers',
    buildConfig: underSection('mcpServers', typedHttpEntry),
  },
  {
    id: 'claude-desktop',
    name: 'Claude Desktop',
    configPath: 'claude_desktop_config.json',
    transport: 'stdio',
    configLabel: 'mcpServers',
    buildConfig: underSection('mcpServers', stdioEntry),
  },
  {
    id: 'google-antigravity',
    name: 'Google Antigravity',
    configPath: '~/.gemini/config/mcp_config.json or project .agents/mcp_config.json',
    transport: 'http',
    configLabel: 'mcpServers \u00b7 serverUrl',
    buildConfig: underSection('mcpServers', serverUrlEntry),
  },
  {
    id: 'gemini-cli',
    name: 'Gemini CLI',
    configPath: '~/.gemini/settings.json or project .gemini/settings.json',
    transport: 'http',
    configLabel: 'mcpServers \u00b7 httpUrl',
    buildConfig: underSection('mcpServers', httpUrlEntry),
  },
  {
    id: 'cursor',
    name: 'Cursor',
    configPath: '.cursor/mcp.json',
    transport: 'stdio',
    configLabel: 'mcpServers',
    buildConfig: underSection('mcpServers', stdioEntry),
    buildDeeplink: (info) =>
      `${CURSOR_INSTALL_BASE}?name=${MCP_SERVER_KEY}&config=` +
      base64Utf8Json({ name: MCP_SERVER_KEY, command: info.stdioCommand, args: info.stdioArgs }),
  },
  {
    id: 'windsurf',
    name: 'Windsurf',
    configPath: '~/.codeium/windsurf/mcp_config.json',
    transport: 'http',
    configLabel: 'mcpServers',
    buildConfig: underSection('mcpServers', serverUrlEntry),
  },
  {
    id: 'vscode',
    name: 'VS Code',
    configPath: '.vscode/mcp.json or user settings',
    transport: 'http',
    configLabel: 'servers',
    buildConfig: underSection('servers', typedHttpEntry),
    buildDeeplink: (info) =>
      `${VSCODE_INSTALL_BASE}?name=${MCP_SERVER_KEY}&config=` +
      encodeURIComponent(base64Utf8Json({ name: MCP_SERVER_KEY, type: 'http', url: info.httpUrl })),
  },
  {
    id: 'github-copilot-cli',
    name: 'GitHub Copilot CLI',
    configPath: '~/.copilot/mcp-config.json',
    transport: 'http',
    configLabel: 'mcpServers',
    buildConfig: underSection('mcpServers', copilotHttpEntry),
  },
  {
    id: 'cline',
    name: 'Cline',
    configPath: 'cline_mcp_settings.json',
    transport: 'stdio',
    configLabel: 'mcpServers',
    buildConfig: underSection('mcpServers', stdioEntry),
  },
  {
    id: 'kimi-code',
    name: 'Kimi Code',
    configPath: '~/.kimi-code/mcp.json or project .kimi-code/mcp.json',
    transport: 'http',
    configLabel: 'mcpServers \u00b7 url',
    buildConfig: underSection('mcpServers', urlEntry),
  },
  {
    id: 'roo-code',
    name: 'Roo Code',
    configPath: 'mcp_settings.json',
    transport: 'stdio',
    configLabel: 'mcpServers',
    buildConfig: underSection('mcpServers', stdioEntry),
  },
  {
    id: 'codex-cli',
    name: 'OpenAI Codex CLI',
    configPath: '~/.codex/config.toml or .codex/config.toml',
    transport: 'http',
    configLabel: 'TOML',
    buildConfig: (info) => `[mcp_servers.${MCP_SERVER_KEY}]\nurl = "${info.httpUrl}"`,
  },
  {
    id: 'opencode',
    name: 'OpenCode',
    configPath: '~/.config/opencode/opencode.json or project opencode.json',
    transport: 'stdio',
    configLabel: 'mcp',
    buildConfig: (info) => pretty({ $schema: OPENCODE_SCHEMA_URL, mcp: { [MCP_SERVER_KEY]: localCommandEntry(info) } }),
  },
  {
    id: 'zed',
    name: 'Zed',
    configPath: 'settings.json',
    transport: 'stdio',
    configLabel: 'context_servers',
    buildConfig: underSection('context_servers', stdioEntry),
  },
  {
    id: 'zcode',
    name: 'ZCode',
    configPath: '~/.zcode/cli/config.json or project .zcode/config.json',
    transport: 'stdio',
    configLabel: 'mcp.servers',
    buildConfig: (info) => pretty({ mcp: { servers: { [MCP_SERVER_KEY]: { ...stdioEntry(info), env: {} } } } }),
  },
];

export function buildInstallPrompt(client: McpClientEntry, info: McpInfo): string {
  return [
    `Add the Quillo Notes MCP server to my ${client.name} config at ${client.configPath}.`,
    'Create the file/section if missing; merge into existing servers without removing others:',
    '',
    client.buildConfig(info),
    '',
    `Then tell me to restart ${client.name} for it to take effect.`,
  ].join('\n');
}
