// The notes MCP server driven by the official MCP client library, over both transports.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  callJson,
  connectHttp,
  connectStdio,
  makeDataDir,
  removeDataDir,
  setWriteSwitch,
  startHttpHost,
} from './harness.mjs';

const transports = {
  stdio: async (dataDir) => ({ ...(await connectStdio(dataDir)), stop: async () => {} }),
  http: async (dataDir) => {
    const host = await startHttpHost(dataDir);
    return { ...(await connectHttp(host.url)), stop: host.stop };
  },
};

for (const [name, open] of Object.entries(transports)) {
  describe(`over ${name}`, () => {
    let dataDir, client, errors, stop;
    before(async () => {
      dataDir = await makeDataDir();
      ({ client, errors, stop } = await open(dataDir));
    });
    after(async () => {
      await client?.close();
      await stop?.();
      await removeDataDir(dataDir);
    });

    test('initialize gives the server, its instructions and its capabilities', () => {
      assert.deepEqual(client.getServerVersion(), { name: 'quillo-notes', version: '1.0.4' });
      assert.deepEqual(client.getServerCapabilities(), { prompts: {}, resources: {}, tools: {} });
      const instructions = client.getInstructions();
      assert.equal(Buffer.byteLength(instructions), 1802);
      assert.ok(instructions.startsWith("Quillo Notes is the user's existing personal notes library."));
    });

    test('lists tools, prompts, resources and templates', async () => {
      const { tools } = await client.listTools();
      assert.deepEqual(
        tools.map((tool) => tool.name),
        ['list_notes', 'read_note', 'create_note', 'update_note', 'search_notes'],
      );
      assert.deepEqual(tools[3].annotations, {
        title: 'Update a Quillo note',
        readOnlyHint: false,
        destructiveHint: true,
        idempotentHint: false,
        openWorldHint: false,
      });
      const { prompts } = await client.listPrompts();
      assert.deepEqual(
        prompts.map((prompt) => prompt.name),
        ['new-note', 'daily-note', 'summarize-note', 'find-and-digest'],
      );
      const { resources } = await client.listResources();
      assert.deepEqual(resources, [
        {
          uri: 'quillo://notes',
          name: 'Quillo Notes Index',
          description: "Index of the user's Quillo notes.",
          mimeType: 'application/json',
        },
      ]);
      const { resourceTemplates } = await client.listResourceTemplates();
      assert.deepEqual(
        resourceTemplates.map((template) => template.uriTemplate),
        ['quillo://notes/{noteId}', 'quillo://folders/{folder}'],
      );
      await client.ping();
    });

    test('writes only with the switch on, then reads, updates and searches', async () => {
      await assert.rejects(client.callTool({ name: 'create_note', arguments: { title: 'Watchlist', content: 'x' } }), {
        code: -32000,
        message: /write access is disabled/,
      });
      await setWriteSwitch(dataDir, true);
      const parent = await callJson(client, 'create_note', {
        title: ' Watchlist ',
        content: '## Movies\n- Alien\n',
        folder: 'Lists',
        tags: ['films', ' ', 'films'],
      });
      assert.equal(parent.title, 'Watchlist');
      assert.equal(parent.markdown, '## Movies\n- Alien');
      assert.deepEqual(parent.tags, ['films', 'films']);
      const child = await callJson(client, 'create_note', { title: 'Series', content: 'Dark', parentId: parent.id });
      assert.equal(child.parentId, parent.id);

      const read = await callJson(client, 'read_note', { id: ` ${parent.id} ` });
      assert.deepEqual(read, parent);
      const updated = await callJson(client, 'update_note', {
        id: parent.id,
        content: '## Movies\n- Alien\n- Heat',
        parentId: null,
      });
      assert.equal(updated.versions.length, 2);
      assert.equal(updated.versions[0].label, 'MCP update');
      await assert.rejects(client.callTool({ name: 'update_note', arguments: { id: parent.id, parentId: '' } }), {
        code: -32000,
        message: 'MCP error -32000: parentId must be an existing note id or null for a top-level note.',
      });

      const hits = await callJson(client, 'search_notes', { query: 'HEAT' });
      assert.equal(hits.length, 1);
      assert.equal(hits[0].note.id, parent.id);
      assert.equal(hits[0].snippet, '## Movies - Alien - Heat');
      const page = await callJson(client, 'list_notes', { folder: 'Lists' });
      assert.deepEqual(
        page.notes.map((note) => note.id),
        [parent.id],
      );
      assert.equal(page.nextCursor, null);
      await assert.rejects(client.callTool({ name: 'read_note', arguments: { id: 'missing' } }), {
        code: -32000,
        message: 'MCP error -32000: Note not found: missing',
      });

      const prompt = await client.getPrompt({ name: 'summarize-note', arguments: { noteId: parent.id } });
      assert.deepEqual(prompt.messages, [
        { role: 'user', content: { type: 'text', text: `Read quillo://notes/${parent.id} and summarize the note clearly.` } },
      ]);
      const index = await client.readResource({ uri: 'quillo://notes' });
      assert.deepEqual(
        JSON.parse(index.contents[0].text).map((summary) => summary.title),
        ['Watchlist', 'Series'],
      );
      const markdown = await client.readResource({ uri: `quillo://notes/${parent.id}` });
      assert.deepEqual(markdown.contents, [
        { uri: `quillo://notes/${parent.id}`, mimeType: 'text/markdown', text: '## Movies\n- Alien\n- Heat' },
      ]);
      const folder = await client.readResource({ uri: 'quillo://folders/Lists' });
      assert.equal(folder.contents[0].mimeType, 'application/json');
      assert.deepEqual(Object.keys(JSON.parse(folder.contents[0].text)[0]).slice(0, 3), ['id', 'markdown', 'title']);
    });

    test('answers concurrent calls', async () => {
      const calls = [];
      for (let i = 0; i < 24; i++) {
        calls.push(callJson(client, 'list_notes', { limit: 1 }));
        calls.push(callJson(client, 'search_notes', { query: 'alien' }));
        calls.push(client.readResource({ uri: 'quillo://notes' }));
      }
      const answers = await Promise.all(calls);
      for (let i = 0; i < answers.length; i += 3) {
        assert.equal(answers[i].notes.length, 1);
        assert.equal(answers[i + 1].length, 1);
        assert.equal(JSON.parse(answers[i + 2].contents[0].text).length, 2);
      }
      // Over HTTP the client also asks for an event stream, which the host declines with 405.
      assert.deepEqual(errors, []);
    });
  });
}
