// The reference for the MCP benchmark: a minimal notes server written with the official MCP
// SDK's own server classes (McpServer with zod schemas), over the same notes.json, reading the
// file afresh on every call. Serves list_notes, read_note and search_notes (the same scores:
// occurrences of the lower-cased query in title and Markdown, 5 more for a title match).
//
//   node mcp_reference_server.mjs http <port>   stateless Streamable HTTP on 127.0.0.1, JSON answers
//   node mcp_reference_server.mjs stdio         one message per line on standard input and output
//
// The notes data folder comes from QUILLO_NOTES_DATA_DIR. The SDK is the one the interop tests
// pin (tests/interop).
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { join } from 'node:path';

const sdk = join(import.meta.dirname, '..', 'tests', 'interop', 'node_modules');
const { McpServer } = await import(join(sdk, '@modelcontextprotocol/sdk/dist/esm/server/mcp.js'));
const { StdioServerTransport } = await import(join(sdk, '@modelcontextprotocol/sdk/dist/esm/server/stdio.js'));
const { StreamableHTTPServerTransport } = await import(
  join(sdk, '@modelcontextprotocol/sdk/dist/esm/server/streamableHttp.js')
);
const { z } = await import(join(sdk, 'zod/index.js'));

const notesFile = join(process.env.QUILLO_NOTES_DATA_DIR, 'notes.json');

async function loadNotes() {
  const text = await readFile(notesFile, 'utf8').catch(() => '[]');
  return text.trim() === '' ? [] : JSON.parse(text);
}

const text = (value) => ({ content: [{ type: 'text', text: JSON.stringify(value, null, 2) }], isError: false });

function buildServer() {
  const server = new McpServer({ name: 'reference-notes', version: '1.0.0' });
  server.registerTool(
    'list_notes',
    { description: 'List notes', inputSchema: { limit: z.number().int().min(0).optional(), cursor: z.string().optional() } },
    async ({ limit, cursor }) => {
      const notes = await loadNotes();
      const ordered = notes
        .map((note, index) => ({ note, index }))
        .sort(
          (a, b) =>
            (b.note.pinnedAt !== undefined) - (a.note.pinnedAt !== undefined) ||
            b.note.updatedAt - a.note.updatedAt ||
            a.index - b.index,
        )
        .map(({ note }) => note);
      const start = Math.min(Number.parseInt(cursor ?? '0', 10) || 0, ordered.length);
      const size = Math.min(limit || ordered.length, 100);
      const end = Math.min(start + size, ordered.length);
      return text({ nextCursor: end < ordered.length ? String(end) : null, notes: ordered.slice(start, end), schemaVersion: 2 });
    },
  );
  server.registerTool('read_note', { description: 'Read a note', inputSchema: { id: z.string() } }, async ({ id }) => {
    const note = (await loadNotes()).find((candidate) => candidate.id === id.trim());
    if (!note) throw new Error(`Note not found: ${id}`);
    return text(note);
  });
  server.registerTool(
    'search_notes',
    { description: 'Search notes', inputSchema: { query: z.string(), limit: z.number().int().min(0).optional() } },
    async ({ query, limit }) => {
      const q = query.trim().toLowerCase();
      if (q === '') return text([]);
      const hits = [];
      for (const note of await loadNotes()) {
        const title = (note.title ?? '').toLowerCase();
        const haystack = `${title}\n${(note.markdown ?? '').toLowerCase()}`;
        if (!haystack.includes(q)) continue;
        const score = (title.includes(q) ? 5 : 0) + haystack.split(q).length - 1;
        const flat = (note.markdown ?? '').replaceAll('\n', ' ');
        const at = Math.max(flat.toLowerCase().indexOf(q), 0);
        hits.push({ note, score, snippet: flat.slice(Math.max(at - 70, 0), at + q.length + 110).trim() });
      }
      hits.sort((a, b) => b.score - a.score || b.note.updatedAt - a.note.updatedAt);
      return text(hits.slice(0, Math.min(limit ?? 10, 50)));
    },
  );
  return server;
}

const [mode, port] = process.argv.slice(2);
if (mode === 'stdio') {
  await buildServer().connect(new StdioServerTransport());
} else {
  // Stateless mode as the SDK documents it: a new server and transport for every request.
  createServer(async (request, response) => {
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const server = buildServer();
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
    response.on('close', () => {
      transport.close();
      server.close();
    });
    await server.connect(transport);
    let body;
    try {
      body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    } catch {
      response.writeHead(400).end();
      return;
    }
    await transport.handleRequest(request, response, body);
  }).listen(Number(port), '127.0.0.1', () => process.stdout.write('listening\n'));
}
