// The notes window's view of the notes MCP server: whether the local host answers, the write
// switch, the HTTP port, and a ready-to-paste configuration for each MCP client. It keeps nothing
// across openings: mounting is opening, unmounting is closing.
import { useEffect, useRef, useState } from 'react';
import { Breakable } from './Breakable';
import { buildInstallPrompt, formatStdioCommand, MCP_CLIENTS, type McpInfo } from './clients';
import {
  fetchMcpInfo,
  isStatusProblem,
  listeningInfo,
  parsePortText,
  probeMcpServer,
  setMcpPort,
  setMcpReadWrite,
  statusFromHost,
  statusText,
  type McpStatus,
} from './mcpCommands';

type CopyKind = 'config' | 'prompt';

export const COPIED_MARK_MS = 1600;

// The status as it was found, with its text made from the info it was found with: a port saved
// afterwards does not change what the probe of the old one found.
interface StatusLine {
  status: McpStatus;
  text: string;
}

export function McpIntegrationsPanel() {
  const [info, setInfo] = useState<McpInfo | null>(null);
  const [status, setStatus] = useState<StatusLine>({ status: 'checking', text: statusText('checking', null) });
  const [copied, setCopied] = useState<{ kind: CopyKind; serial: number } | null>(null);
  const [selectedId, setSelectedId] = useState(MCP_CLIENTS[0].id);
  const [portText, setPortText] = useState('');
  const [portMessage, setPortMessage] = useState<{ text: string; problem: boolean } | null>(null);
  const open = useRef(true);
  const copySerial = useRef(0);
  const copyTimers = useRef<ReturnType<typeof setTimeout>[]>([]);

  const takeInfo = (next: McpInfo) => {
    setInfo(next);
    setPortText(String(next.httpPort));
  };

  useEffect(() => {
    open.current = true;
    const settle = (found: McpStatus, info: McpInfo | null) => {
      if (open.current) setStatus({ status: found, text: statusText(found, info) });
    };
    fetchMcpInfo().then(
      (loaded) => {
        if (!open.current) return;
        takeInfo(loaded);
        const fromHost = statusFromHost(loaded);
        if (fromHost) settle(fromHost, loaded);
        else void probeMcpServer(loaded.httpUrl, loaded.host?.instance).then((found) => settle(found, loaded));
      },
      () => settle('offline', null),
    );
    const timers = copyTimers.current;
    return () => {
      open.current = false;
      timers.forEach(clearTimeout);
    };
  }, []);

  if (!info) {
    return <div className="p-6 text-sm text-neutral-500">Loading MCP integration settings...</div>;
  }

  const client = MCP_CLIENTS.find((entry) => entry.id === selectedId) ?? MCP_CLIENTS[0];
  const reachable = listeningInfo(info);
  const snippet = client.buildConfig(reachable);
  const installLink = client.buildDeeplink?.(reachable);

  const toggleReadWrite = () => {
    setMcpReadWrite(!info.readWriteEnabled).then(
      (next) => open.current && takeInfo(next),
      () => {},
    );
  };

  const savePort = () => {
    const port = parsePortText(portText);
    if (port === null) {
      setPortMessage({ text: 'Use a port from 1 to 65535.', problem: true });
      return;
    }
    setMcpPort(port).then(
      (next) => {
        if (!open.current) return;
        takeInfo(next);
        setPortMessage({ text: 'Saved. Restart Quillo for the HTTP server to bind to this port.', problem: false });
      },
      () => {},
    );
  };

  const copy = (kind: CopyKind, text: string) => {
    const serial = ++copySerial.current;
    navigator.clipboard.writeText(text).then(
      () => {
        if (!open.current) return;
        setCopied({ kind, serial });
        copyTimers.current.push(
          setTimeout(() => setCopied((shown) => (shown?.serial === serial ? null : shown)), COPIED_MARK_MS),
        );
      },
      () => {},
    );
  };

  // The client list stands beside the details where the panel is wide enough for both, and
  // above them where it is not, so a snippet keeps the width it needs.
  return (
    <section className="@container flex h-full flex-col gap-4 overflow-auto p-5 text-sm text-neutral-800" aria-label="MCP integrations">
      <header className="flex items-start justify-between gap-4">
        <div className="min-w-0">
          <h2 className="text-base font-semibold">MCP integrations</h2>
          <p className={`text-xs ${isStatusProblem(status.status) ? 'text-red-600' : 'text-neutral-500'}`} data-status={status.status}>
            {status.text}
          </p>
        </div>
        <button
          type="button"
          onClick={toggleReadWrite}
          aria-pressed={info.readWriteEnabled}
          className={
            'shrink-0 whitespace-nowrap rounded-full border px-3 py-1 text-xs ' +
            (info.readWriteEnabled ? 'border-emerald-700 bg-emerald-700 text-white' : 'border-neutral-300 bg-white')
          }
        >
          {info.readWriteEnabled ? 'Read-write' : 'Read-only'}
        </button>
      </header>

      <div className="flex flex-wrap items-center gap-3">
        <label htmlFor="mcp-http-port" className="flex flex-col">
          <span className="font-semibold">HTTP port</span>
          <span className="text-xs text-neutral-500">Used by HTTP clients and config snippets</span>
        </label>
        <input
          id="mcp-http-port"
          type="number"
          min={1}
          max={65535}
          value={portText}
          onChange={(event) => {
            setPortText(event.target.value);
            setPortMessage(null);
          }}
          className="w-28 rounded-md border border-neutral-300 px-2 py-1"
        />
        <button type="button" onClick={savePort} className="whitespace-nowrap rounded-md border border-neutral-300 px-3 py-1">
          Save port
        </button>
        {portMessage && (
          <span role={portMessage.problem ? 'alert' : undefined} className={`text-xs ${portMessage.problem ? 'text-red-600' : 'text-neutral-600'}`}>
            {portMessage.text}
          </span>
        )}
      </div>

      <div className="flex flex-col gap-4 @min-[40rem]:min-h-0 @min-[40rem]:flex-1 @min-[40rem]:flex-row">
        <ul
          className="grid grid-cols-[repeat(auto-fill,minmax(8.5rem,1fr))] gap-1 @min-[40rem]:flex @min-[40rem]:w-[190px] @min-[40rem]:shrink-0 @min-[40rem]:flex-col"
          aria-label="MCP clients"
        >
          {MCP_CLIENTS.map((entry) => (
            <li key={entry.id}>
              <button
                type="button"
                data-client-id={entry.id}
                aria-current={entry.id === client.id}
                onClick={() => setSelectedId(entry.id)}
                className={
                  'flex w-full flex-col rounded-md px-2 py-1 text-left ' +
                  (entry.id === client.id ? 'bg-neutral-900 text-white' : 'hover:bg-neutral-100')
                }
              >
                <span>{entry.name}</span>
                <span className="text-[11px] opacity-70">{entry.transport}</span>
              </button>
            </li>
          ))}
        </ul>

        <div className="flex min-w-0 flex-1 flex-col gap-3">
          <p className="text-xs text-neutral-500">
            <Breakable text={client.configPath} /> · {client.configLabel}
          </p>
          <pre data-snippet className="whitespace-pre-wrap rounded-md bg-neutral-100 p-3 text-xs">
            <Breakable text={snippet} />
          </pre>
          <div className="flex flex-wrap items-center gap-2">
            <button type="button" onClick={() => copy('config', snippet)} className="whitespace-nowrap rounded-md border border-neutral-300 px-3 py-1">
              {copied?.kind === 'config' ? 'Copied config' : 'Copy config'}
            </button>
            <button
              type="button"
              onClick={() => copy('prompt', buildInstallPrompt(client, reachable))}
              className="whitespace-nowrap rounded-md border border-neutral-300 px-3 py-1"
            >
              {copied?.kind === 'prompt' ? 'Copied prompt' : 'Copy install prompt'}
            </button>
            {installLink && (
              <a href={installLink} className="text-xs text-blue-700 underline">
                Install link
              </a>
            )}
          </div>
          <div className="flex flex-col gap-1 font-mono text-xs text-neutral-600">
            <span>
              HTTP: <Breakable text={info.httpUrl} />
            </span>
            <span>
              Stdio: <Breakable text={formatStdioCommand(info.stdioCommand, info.stdioArgs)} />
            </span>
            <span>
              Store: <Breakable text={info.notesPath} />
            </span>
          </div>
        </div>
      </div>
    </section>
  );
}
