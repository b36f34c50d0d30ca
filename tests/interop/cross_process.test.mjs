// The desktop program's HTTP host and the sidecar writing to one notes.json at the same time.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { callJson, connectHttp, connectStdio, makeDataDir, removeDataDir, setWriteSwitch, startHttpHost } from './harness.mjs';

test('notes created at once through both programs are all kept', async () => {
  const dataDir = await makeDataDir();
  await setWriteSwitch(dataDir, true);
  const host = await startHttpHost(dataDir);
  const http = await connectHttp(host.url);
  const stdio = await connectStdio(dataDir);
  try {
    const writers = [];
    for (const [name, { client }] of [['http', http], ['stdio', stdio]])
      for (let i = 0; i < 30; i++)
        writers.push(callJson(client, 'create_note', { title: `${name}-${i}`, content: 'body' }));
    const created = await Promise.all(writers);
    assert.equal(new Set(created.map((note) => note.id)).size, 60);

    const titles = [];
    for (let cursor; ; ) {
      const page = await callJson(stdio.client, 'list_notes', cursor ? { cursor } : {});
      titles.push(...page.notes.map((note) => note.title));
      if (!page.nextCursor) break;
      cursor = page.nextCursor;
    }
    assert.deepEqual(titles.sort(), created.map((note) => note.title).sort());
  } finally {
    await http.client.close();
    await stdio.client.close();
    await host.stop();
    await removeDataDir(dataDir);
  }
});
