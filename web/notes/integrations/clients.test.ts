import { describe, expect, it } from 'vitest';
import {
  base64Utf8Json,
  buildInstallPrompt,
  formatStdioCommand,
  MCP_CLIENTS,
  quoteArgIfNeeded,
  type McpInfo,
} from './clients';

const linux: McpInfo = {
  httpUrl: 'http://127.0.0.1:47843/mcp',
  httpPort: 47843,
  stdioCommand: '/opt/Quillo Apps/quillo-notes-mcp-server',
  stdioArgs: ['serve', '--stdio'],
  notesPath: '/home/zoé/.config/Quillo/notes.json',
  readWriteEnabled: false,
};

const windows: McpInfo = {
  httpUrl: 'http://127.0.0.1:5000/mcp',
  httpPort: 5000,
  stdioCommand: 'C:\\Program Files\\Quillo 😀\\quillo-notes-mcp-server.exe',
  stdioArgs: ['serve', '--stdio'],
  notesPath: 'C:\\Users\\Zoé\\AppData\\Roaming\\Quillo\\notes.json',
  readWriteEnabled: true,
};

const client = (id: string) => {
  const found = MCP_CLIENTS.find((entry) => entry.id === id);
  if (!found) throw new Error(`no client ${id}`);
  return found;
};

// Written by hand from the client table: two-space JSON, keys in the table's order.
const LINUX_STDIO = `{
    "quillo-notes": {
      "command": "/opt/Quillo Apps/quillo-notes-mcp-server",
      "args": [
        "serve",
        "--stdio"
      ]
    }
  }`;
const LINUX_SNIPPETS: Record<string, string> = {
  'claude-code': `{
  "mcpServers": {
    "quillo-notes": {
      "type": "http",
      "url": "http://127.0.0.1:47843/mcp"
    }
  }
}`,
  'claude-desktop': `{
  "mcpServers": ${LINUX_STDIO}
}`,
  'google-antigravity': `{
  "mcpServers": {
    "quillo-notes": {
      "serverUrl": "http://127.0.0.1:47843/mcp"
    }
  }
}`,
  'gemini-cli': `{
  "mcpServers": {
    "quillo-notes": {
      "httpUrl": "http://127.0.0.1:47843/mcp"
    }
  }
}`,
  cursor: `{
  "mcpServers": ${LINUX_STDIO}
}`,
  windsurf: `{
  "mcpServers": {
    "quillo-notes": {
      "serverUrl": "http://127.0.0.1:47843/mcp"
    }
  }
}`,
  vscode: `{
  "servers": {
    "quillo-notes": {
      "type": "http",
      "url": "http://127.0.0.1:47843/mcp"
    }
  }
}`,
  'github-copilot-cli': `{
  "mcpServers": {
    "quillo-notes": {
      "type": "http",
      "url": "http://127.0.0.1:47843/mcp",
      "tools": [
        "*"
      ]
    }
  }
}`,
  cline: `{
  "mcpServers": ${LINUX_STDIO}
}`,
  'kimi-code': `{
  "mcpServers": {
    "quillo-notes": {
      "url": "http://127.0.0.1:47843/mcp"
    }
  }
}`,
  'roo-code': `{
  "mcpServers": ${LINUX_STDIO}
}`,
  'codex-cli': `[mcp_servers.quillo-notes]
url = "http://127.0.0.1:47843/mcp"`,
  opencode: `{
  "$schema": "https://opencode.ai/config.json",
  "mcp": {
    "quillo-notes": {
      "type": "local",
      "command": [
        "/opt/Quillo Apps/quillo-notes-mcp-server",
        "serve",
        "--stdio"
      ],
      "enabled": true
    }
  }
}`,
  zed: `{
  "context_servers": ${LINUX_STDIO}
}`,
  zcode: `{
  "mcp": {
    "servers": {
      "quillo-notes": {
        "command": "/opt/Quillo Apps/quillo-notes-mcp-server",
        "args": [
          "serve",
          "--stdio"
        ],
        "env": {}
      }
    }
  }
}`,
};

const WINDOWS_STDIO = `{
  "mcpServers": {
    "quillo-notes": {
      "command": "C:\\\\Program Files\\\\Quillo 😀\\\\quillo-notes-mcp-server.exe",
      "args": [
        "serve",
        "--stdio"
      ]
    }
  }
}`;

describe('client table', () => {
  it('lists the fifteen clients in display order with their labels', () => {
    expect(MCP_CLIENTS.map((entry) => [entry.id, entry.name, entry.transport, entry.configLabel])).toEqual([
      ['claude-code', 'Claude Code', 'http', 'mcpServers'],
      ['claude-desktop', 'Claude Desktop', 'stdio', 'mcpServers'],
      ['google-antigravity', 'Google Antigravity', 'http', 'mcpServers \u00b7 serverUrl'],
      ['gemini-cli', 'Gemini CLI', 'http', 'mcpServers \u00b7 httpUrl'],
      ['cursor', 'Cursor', 'stdio', 'mcpServers'],
      ['windsurf', 'Windsurf', 'http', 'mcpServers'],
      ['vscode', 'VS Code', 'http', 'servers'],
      ['github-copilot-cli', 'GitHub Copilot CLI', 'http', 'mcpServers'],
      ['cline', 'Cline', 'stdio', 'mcpServers'],
      ['kimi-code', 'Kimi Code', 'http', 'mcpServers \u00b7 url'],
      ['roo-code', 'Roo Code', 'stdio', 'mcpServers'],
      ['codex-cli', 'OpenAI Codex CLI', 'http', 'TOML'],
      ['opencode', 'OpenCode', 'stdio', 'mcp'],
      ['zed', 'Zed', 'stdio', 'context_servers'],
      ['zcode', 'ZCode', 'stdio', 'mcp.servers'],
    ]);
  });

  it.each(Object.entries(LINUX_SNIPPETS))('%s snippet for a Linux install', (id, golden) => {
    expect(client(id).buildConfig(linux)).toBe(golden);
  });

  it.each(['claude-desktop', 'cursor', 'cline', 'roo-code'])('%s snippet escapes Windows backslashes', (id) => {
    expect(client(id).buildConfig(windows)).toBe(WINDOWS_STDIO);
  });

  it('Windows install: the HTTP snippets carry its port, OpenCode its command array', () => {
    expect(client('codex-cli').buildConfig(windows)).toBe('[mcp_servers.quillo-notes]\nurl = "http://127.0.0.1:5000/mcp"');
    expect(JSON.parse(client('opencode').buildConfig(windows)).mcp['quillo-notes'].command).toEqual([
      'C:\\Program Files\\Quillo 😀\\quillo-notes-mcp-server.exe',
      'serve',
      '--stdio',
    ]);
  });

  it('only cursor and vscode have install links', () => {
    expect(MCP_CLIENTS.filter((entry) => entry.buildDeeplink).map((entry) => entry.id)).toEqual(['cursor', 'vscode']);
  });
});

describe('install links', () => {
  // Chosen so that the Base64 holds "+", "/" and "=".
  const linkInfo: McpInfo = {
    ...linux,
    httpUrl: 'http://127.0.0.1:47843/mcp??😀~',
    stdioCommand: '/opt/Quillo Apps/?😀~/quillo-notes-mcp-server',
  };

  it('cursor puts the Base64 in as it is', () => {
    expect(client('cursor').buildDeeplink!(linkInfo)).toBe(
      'cursor://anysphere.cursor-deeplink/mcp/install?name=quillo-notes&config=' +
        'eyJuYW1lIjoicXVpbGxvLW5vdGVzIiwiY29tbWFuZCI6Ii9vcHQvUXVpbGxvIEFwcHMvP/CfmIB+L3F1aWxsby1ub3Rlcy1tY3Atc2VydmVyIiwiYXJncyI6WyJzZXJ2ZSIsIi0tc3RkaW8iXX0=',
    );
  });

  it('vscode URL-encodes the Base64', () => {
    const link = client('vscode').buildDeeplink!(linkInfo);
    expect(link).toBe(
      'vscode:mcp/install?name=quillo-notes&config=' +
        'eyJuYW1lIjoicXVpbGxvLW5vdGVzIiwidHlwZSI6Imh0dHAiLCJ1cmwiOiJodHRwOi8vMTI3LjAuMC4xOjQ3ODQzL21jcD8%2F8J%2BYgH4ifQ%3D%3D',
    );
    expect(link).toContain('%2B');
    expect(link).toContain('%2F');
    expect(link).toContain('%3D');
  });

  it('a plain Linux install gives the documented links', () => {
    expect(client('vscode').buildDeeplink!(linux)).toBe(
      'vscode:mcp/install?name=quillo-notes&config=eyJuYW1lIjoicXVpbGxvLW5vdGVzIiwidHlwZSI6Imh0dHAiLCJ1cmwiOiJodHRwOi8vMTI3LjAuMC4xOjQ3ODQzL21jcCJ9',
    );
  });
});

describe('base64Utf8Json', () => {
  it('encodes the UTF-8 bytes of compact JSON, so non-ASCII paths decode back', () => {
    const value = { name: 'quillo-notes', command: windows.stdioCommand, path: windows.notesPath };
    const encoded = base64Utf8Json(value);
    const bytes = Uint8Array.from(atob(encoded), (char) => char.charCodeAt(0));
    expect(new TextDecoder().decode(bytes)).toBe(JSON.stringify(value));
    expect(JSON.parse(new TextDecoder().decode(bytes))).toEqual(value);
  });

  it('pads with "="', () => {
    expect(base64Utf8Json({ a: 1 })).toBe('eyJhIjoxfQ==');
  });
});

describe('stdio command line', () => {
  it.each([
    ['plain', 'run', 'run'],
    ['a space', 'C:\\Program Files\\x.exe', '"C:\\Program Files\\x.exe"'],
    ['a tab', 'a\tb', '"a\tb"'],
    ['a quote with a space', 'say "hi" now', '"say \\"hi\\" now"'],
    ['a quote without space', 'say"hi', 'say"hi'],
    ['a no-break space', 'a\u00a0b', '"a\u00a0b"'],
  ])('%s', (_case, part, expected) => {
    expect(quoteArgIfNeeded(part)).toBe(expected);
  });

  it('quotes the path with a space and leaves the arguments bare', () => {
    expect(formatStdioCommand(linux.stdioCommand, linux.stdioArgs)).toBe(
      '"/opt/Quillo Apps/quillo-notes-mcp-server" serve --stdio',
    );
    expect(formatStdioCommand(windows.stdioCommand, windows.stdioArgs)).toBe(
      '"C:\\Program Files\\Quillo 😀\\quillo-notes-mcp-server.exe" serve --stdio',
    );
  });
});

describe('install prompt', () => {
  it('is six lines around the snippet', () => {
    expect(buildInstallPrompt(client('codex-cli'), linux)).toBe(
      [
        'Add the Quillo Notes MCP server to my OpenAI Codex CLI config at ~/.codex/config.toml or .codex/config.toml.',
        'Create the file/section if missing; merge into existing servers without removing others:',
        '',
        '[mcp_servers.quillo-notes]',
        'url = "http://127.0.0.1:47843/mcp"',
        '',
        'Then tell me to restart OpenAI Codex CLI for it to take effect.',
      ].join('\n'),
    );
  });
});
