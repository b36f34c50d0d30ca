export {
  base64Utf8Json,
  buildInstallPrompt,
  formatStdioCommand,
  MCP_CLIENTS,
  MCP_SERVER_KEY,
  quoteArgIfNeeded,
  type McpClientEntry,
  type McpInfo,
} from './clients';
export { fetchMcpInfo, parsePortText, probeMcpServer, setMcpPort, setMcpReadWrite } from './mcpCommands';
export { McpIntegrationsPanel } from './McpIntegrationsPanel';
