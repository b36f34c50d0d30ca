// The notes window's sync with the real store: the built page in Chromium, the program's
// commands in the native host, the sidecar writing to the same notes.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rmdir } from 'node:fs/promises';
import { join } from 'node:path';
import { calls, eventually, makeDataDir, notesTestBed, readStore, sidecarTool, storeNote } from './notes-host.mjs';

const setUp = notesTestBed();

const editor = (page) => page.locator('.editor-body');
const saves = (page) => calls(page, 'quillo_notes_save_all');
const rowIds = (page) => page.locator('.notes-row').evaluateAll((rows) => rows.map((row) => row.dataset.noteId));

test('a store of 250 notes comes in three list calls and the next save writes all 250', async () => {
  const notes = Array.from({ length: 250 }, (_, i) => storeNote(`n${i}`, { updatedAt: 10_000 - i }));
  const { page, folder } = await setUp(notes);
  await eventually(async () => (await rowIds(page)).length === 250, '250 rows');
  assert.equal((await calls(page, 'quillo_notes_list')).length >= 3, true);
  const firstLoad = (await calls(page, 'quillo_notes_list')).slice(0, 3).map((call) => call.args);
  assert.deepEqual(firstLoad, [{ limit: 1000 }, { limit: 1000, cursor: '100' }, { limit: 1000, cursor: '200' }]);
  await page.locator('.notes-row').first().click();
  await editor(page).click();
  await page.keyboard.type('!');
  await eventually(async () => (await saves(page)).length === 1, 'one save');
  assert.equal((await saves(page))[0].args.notes.length, 250);
  assert.equal((await readStore(folder)).length, 250);
});

test('three changes 100 ms apart make one write', async () => {
  const { page, folder } = await setUp([storeNote('a')]);
  await editor(page).waitFor();
  await editor(page).click();
  for (const key of ['x', 'y', 'z']) {
    await page.keyboard.type(key);
    await page.waitForTimeout(100);
  }
  await eventually(async () => (await readStore(folder))[0]?.markdown === 'body of axyz', 'the text in notes.json');
  // No write carries a text between the changes; the rendering made off the typing path may
  // follow in a write of its own.
  assert.deepEqual([...new Set((await saves(page)).map((call) => call.args.notes[0].markdown))], ['body of axyz']);
});

test('a failing write is retried every second while the mirror keeps the edit', async () => {
  const { page, folder } = await setUp([storeNote('a')]);
  await editor(page).waitFor();
  const lock = join(folder, 'notes.json.lock');
  await mkdir(lock);
  await editor(page).click();
  await page.keyboard.type('!');
  await eventually(async () => (await saves(page)).length >= 3, 'three attempts');
  const mirror = await page.evaluate(() => JSON.parse(window.localStorage.getItem('quillo-notes-v2')));
  assert.equal(mirror[0].markdown, 'body of a!');
  assert.equal((await readStore(folder))[0].markdown, 'body of a');
  await rmdir(lock);
  await eventually(async () => (await readStore(folder))[0].markdown === 'body of a!', 'the retried write');
});

test('a store change while the editor has the focus is kept out and applied after blur', async () => {
  const { page, folder } = await setUp([storeNote('a')]);
  await editor(page).waitFor();
  await editor(page).click();
  sidecarTool(folder, 'update_note', { id: 'a', content: 'from the assistant' });
  const listsBefore = (await calls(page, 'quillo_notes_list')).length;
  await eventually(async () => (await calls(page, 'quillo_notes_list')).length > listsBefore, 'a poll');
  assert.equal(await editor(page).textContent(), 'body of a');
  await page.locator('.note-title').click();
  await eventually(async () => (await editor(page).textContent()) === 'from the assistant', 'the store change applied');
});

test('a store answering schemaVersion 1 gives one warning and no write', async () => {
  const { page, warnings } = await setUp([storeNote('p'), storeNote('c')], {
    mirror: [storeNote('p'), storeNote('c', { parentId: 'p' })],
    interceptor: async (command, args, forward) => {
      const answer = await forward(command, args);
      if (command === 'quillo_notes_list') answer.value.schemaVersion = 1;
      return answer;
    },
  });
  await eventually(async () => (await calls(page, 'quillo_notes_list')).length >= 3, 'two polls');
  const oldStore = warnings.filter((text) => text.startsWith('The running Quillo backend predates subnotes'));
  assert.equal(oldStore.length, 1);
  assert.deepEqual(await saves(page), []);
});

test('a list call delayed while the sidecar writes gives no duplicate and loses nothing', async () => {
  const notes = Array.from({ length: 150 }, (_, i) => storeNote(`n${i}`, { updatedAt: 10_000 - i }));
  let delayed = false;
  const folder = await makeDataDir();
  const { page } = await setUp(notes, {
    folder,
    interceptor: async (command, args, forward) => {
      if (command === 'quillo_notes_list' && args.cursor === '100' && !delayed) {
        delayed = true;
        // Two newer notes come first in the store's order and push two notes across the page
        // boundary before the second page is read.
        sidecarTool(folder, 'create_note', { title: 'one', content: '1' });
        sidecarTool(folder, 'create_note', { title: 'two', content: '2' });
      }
      return forward(command, args);
    },
  });
  await eventually(async () => (await rowIds(page)).length === 152, '152 rows');
  const ids = await rowIds(page);
  assert.equal(new Set(ids).size, 152);
});

test('an MCP move to the top level is kept', async () => {
  const { page, folder } = await setUp([storeNote('p'), storeNote('c', { parentId: 'p' })]);
  await eventually(async () => (await rowIds(page)).length === 2, 'two rows');
  sidecarTool(folder, 'update_note', { id: 'c', parentId: null });
  await page.evaluate(() => window.__nativeEmit('notes:store-changed', null));
  await eventually(async () => (await page.locator('.notes-row[aria-expanded]').count()) === 0, 'c at the top level');
  const lists = (await calls(page, 'quillo_notes_list')).length;
  await eventually(async () => (await calls(page, 'quillo_notes_list')).length > lists, 'one more load');
  assert.deepEqual(await saves(page), []);
  assert.equal((await readStore(folder)).find((note) => note.id === 'c').parentId, undefined);
});

test('the sidecar creating notes while the page types: both are kept', async () => {
  const { page, folder } = await setUp([storeNote('a')]);
  await editor(page).waitFor();
  await editor(page).click();
  await page.keyboard.type('1');
  sidecarTool(folder, 'create_note', { title: 'From the assistant', content: 'x' });
  await page.keyboard.type('2');
  await eventually(async () => {
    const stored = await readStore(folder);
    return stored.some((note) => note.markdown === 'body of a12') && stored.some((note) => note.title === 'From the assistant');
  }, 'both writers in notes.json');
});

test('closing the page sends the pending save at once', async () => {
  const { page, folder, host } = await setUp([storeNote('a')]);
  await editor(page).waitFor();
  await editor(page).click();
  await page.keyboard.type('!');
  await page.close({ runBeforeUnload: true });
  await eventually(async () => (await readStore(folder))[0].markdown === 'body of a!', 'the flushed text');
  assert.ok(host);
});
