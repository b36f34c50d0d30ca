export {
  base64Utf8Json,
  buildInstallPrompt,
  formatStdioCommand,
  MCP_CLIENTS,
  MCP_SERVER_KEY,
  quoteArgIfNeeded,
  type McpClientEntry,
  type McpHostReport,
  type McpInfo,
} from './clients';
export { fetchMcpInfo, parsePortText, probeMcpServer, setMcpPort, setMcpReadWrite, statusText, type McpStatus, type ProbeResult } from './mcpCommands';
export { McpIntegrationsPanel } from './McpIntegrationsPanel';
