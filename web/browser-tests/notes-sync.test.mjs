// The notes window's sync with the real store: the built page in Chromium, the program's
// commands in the native host, the sidecar writing to the same notes.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdir, rm, rmdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { calls, eventually, makeDataDir, notesTestBed, readStore, sidecarTool, storeNote, treeRowIds } from './notes-host.mjs';

const setUp = notesTestBed();

const editor = (page) => page.locator('.editor-body');
const saves = (page) => calls(page, 'quillo_notes_save_all');
const revisionCalls = (page) => calls(page, 'quillo_notes_revision').then((list) => list.length);
// Waits for the page's next poll (each asks the store's revision first).
async function nextPoll(page) {
  const before = await revisionCalls(page);
  await eventually(async () => (await revisionCalls(page)) > before, 'a poll');
}
// An interceptor that holds answers of one command until released: `held()` counts the calls
// waiting, `release()` lets them all go and the later ones through.
function holding(command) {
  const waiting = [];
  let open = false;
  return {
    interceptor: async (name, args, forward) => {
      if (name === command && !open) await new Promise((resolve) => waiting.push(resolve));
      return forward(name, args);
    },
    held: () => waiting.length,
    release() {
      open = true;
      while (waiting.length > 0) waiting.shift()();
    },
  };
}

test('a store of 250 notes comes in three list calls and the next save sends the one note changed, keeping the 250', async () => {
  const notes = Array.from({ length: 250 }, (_, i) => storeNote(`n${i}`, { updatedAt: 10_000 - i }));
  const { page, folder } = await setUp(notes);
  await eventually(async () => (await treeRowIds(page)).length === 250, '250 rows');
  assert.equal((await calls(page, 'quillo_notes_list')).length >= 3, true);
  const firstLoad = (await calls(page, 'quillo_notes_list')).slice(0, 3).map((call) => call.args);
  assert.deepEqual(firstLoad, [{ limit: 1000 }, { limit: 1000, cursor: '100' }, { limit: 1000, cursor: '200' }]);
  await page.locator('.notes-row').first().click();
  await editor(page).click();
  await page.keyboard.type('!');
  await eventually(async () => (await saves(page)).length === 1, 'one save');
  const [save] = await saves(page);
  assert.deepEqual(save.args.notes.map((note) => note.id), ['n0']);
  assert.deepEqual(save.args.base, [{ id: 'n0', updatedAt: 10_000 }]);
  assert.deepEqual(save.args.deleted, []);
  await eventually(async () => (await readStore(folder)).find((note) => note.id === 'n0')?.markdown === 'body of n0!', 'the edit in notes.json');
  assert.equal((await readStore(folder)).length, 250);
});

test('an idle poll asks only for the revision; a change by another writer is fetched', async () => {
  const { page, folder } = await setUp([storeNote('a'), storeNote('b')]);
  await eventually(async () => (await treeRowIds(page)).length === 2, 'two rows');
  const lists = (await calls(page, 'quillo_notes_list')).length;
  await nextPoll(page);
  await nextPoll(page);
  assert.equal((await calls(page, 'quillo_notes_list')).length, lists);
  sidecarTool(folder, 'create_note', { title: 'From the assistant', content: 'x' });
  await eventually(async () => (await treeRowIds(page)).length === 3, 'the new note shown');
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
  // The program may write the handed-over text before the page's own save comes.
  await eventually(async () => (await saves(page)).length > 0, "the page's own save");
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
  await nextPoll(page);
  await nextPoll(page);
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
  await eventually(async () => (await revisionCalls(page)) >= 3, 'two polls');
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
  await eventually(async () => (await treeRowIds(page)).length === 152, '152 rows');
  const ids = await treeRowIds(page);
  assert.equal(new Set(ids).size, 152);
});

test('an MCP move to the top level is kept', async () => {
  const { page, folder } = await setUp([storeNote('p'), storeNote('c', { parentId: 'p' })]);
  await eventually(async () => (await treeRowIds(page)).length === 2, 'two rows');
  sidecarTool(folder, 'update_note', { id: 'c', parentId: null });
  await page.evaluate(() => window.__nativeEmit('notes:store-changed', null));
  await eventually(async () => (await page.locator('.notes-row[aria-expanded]').count()) === 0, 'c at the top level');
  await nextPoll(page);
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

test('note edited while its save is in flight stays unsaved and is saved again', async () => {
  const hold = holding('quillo_notes_save_all');
  const { page, folder } = await setUp([storeNote('a')], { interceptor: hold.interceptor });
  await editor(page).waitFor();
  await editor(page).click();
  await page.keyboard.press('End');
  await page.keyboard.type('1');
  await eventually(async () => hold.held() === 1, 'the first save on its way');
  await page.keyboard.type('2');
  // The edit's own save waits behind the first; a poll meanwhile must not take the store's list.
  await nextPoll(page);
  hold.release();
  await eventually(async () => (await readStore(folder))[0]?.markdown === 'body of a12', 'the second edit in notes.json');
  await nextPoll(page);
  assert.equal(await editor(page).textContent(), 'body of a12');
});

test('store answer is not applied while text typed into the title box is unsaved, across polls', async () => {
  // Every poll finds a new revision and fetches the list; every save answers a second late.
  let revisions = 0;
  const interceptor = async (command, args, forward) => {
    if (command === 'quillo_notes_save_all') await new Promise((resolve) => setTimeout(resolve, 1000));
    const answer = await forward(command, args);
    if (command === 'quillo_notes_revision' && answer.resolved) answer.value.revision = `r${(revisions += 1)}`;
    return answer;
  };
  const { page, folder } = await setUp([storeNote('a', { title: '' })], { interceptor });
  await editor(page).waitFor();
  await page.locator('.note-title').click();
  const typed = 'abcdefghijklmnopqrstuvwxyz';
  const pollsBefore = await revisionCalls(page);
  for (const letter of typed) {
    await page.keyboard.type(letter);
    await page.waitForTimeout(300);
  }
  assert.ok((await revisionCalls(page)) - pollsBefore >= 2, 'the typing went on across two polls');
  await eventually(async () => (await readStore(folder))[0]?.title === typed, 'the whole title in notes.json');
  assert.equal(await page.locator('.note-title').inputValue(), typed);
});

test('continuous typing is saved while it goes on, not only once it pauses', async () => {
  const { page, folder } = await setUp([storeNote('a')]);
  await editor(page).waitFor();
  await editor(page).click();
  await page.keyboard.press('End');
  const text = ' the quick brown fox jumps over the lazy dog'.repeat(4);
  const typing = page.keyboard.type(text, { delay: 40 });
  const seen = new Set();
  let done = false;
  void typing.then(() => (done = true));
  while (!done) {
    seen.add((await readStore(folder))[0]?.markdown);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await typing;
  // Texts stored while the keys still came, besides the one before and the last.
  seen.delete('body of a');
  seen.delete(`body of a${text}`.trimEnd());
  assert.ok(seen.size >= 2, `saved while typing: ${[...seen].join(' | ')}`);
});

for (const kind of ['damaged', 'fifo']) {
  test(`a notes.json that cannot be read (${kind}) is named in a notice; what is typed meanwhile reaches it once it can be read`, async () => {
    const folder = await makeDataDir();
    const file = join(folder, 'notes.json');
    if (kind === 'damaged') await writeFile(file, '[\n  {"id": "a",\n   oops');
    else execFileSync('mkfifo', [file]);
    const { page } = await setUp(undefined, { folder, mirror: [storeNote('a')] });
    const notice = page.locator('.store-problem');
    await notice.waitFor();
    const text = await notice.textContent();
    assert.ok(text.includes(file), text);
    if (kind === 'damaged') assert.ok(text.includes('line 3, column 4'), text);
    else assert.ok(text.includes('it is a FIFO, not a regular file'), text);
    assert.ok(text.includes('Nothing is written over it until it can be read'), text);

    await editor(page).click();
    await page.keyboard.press('End');
    await page.keyboard.type(' typed meanwhile');
    await nextPoll(page);
    await nextPoll(page);
    assert.equal(await notice.count(), 1);
    if (kind === 'fifo') await rm(file);
    await writeFile(file, JSON.stringify([storeNote('a'), storeNote('b')]));
    await eventually(async () => (await notice.count()) === 0, 'the notice gone');
    await eventually(async () => (await readStore(folder)).find((note) => note.id === 'a')?.markdown === 'body of a typed meanwhile', 'the edit saved');
    assert.equal((await readStore(folder)).length, 2);
  });
}

test('a version another writer made meanwhile comes first in the merged note, with the label the store gave it', async () => {
  const { page, folder } = await setUp([storeNote('a')]);
  await editor(page).waitFor();
  await editor(page).click();
  // The editor has the focus: the store's change is not taken, so the next save merges it.
  sidecarTool(folder, 'update_note', { id: 'a', content: 'from the assistant' });
  await page.keyboard.press('End');
  await page.keyboard.type('!');
  await eventually(async () => (await readStore(folder))[0]?.markdown === 'body of a!', 'the edit saved');
  const stored = (await readStore(folder))[0];
  assert.deepEqual(stored.versions.map((version) => version.label), ['MCP update', 'Created']);
  await page.locator('button[aria-label="Version history"]').click();
  const rows = page.locator('.version-row');
  await eventually(async () => (await rows.count()) === 2, 'both versions listed');
  assert.match(await rows.first().textContent(), /MCP update/);
});

// Another program holding notes.json.lock: the window says so over its notes and keeps the
// text; once the lock is let go the text is saved and the notice goes. With QUILLO_SHOTS naming a
// folder, the notice's picture is left there.
test('a held lock shows its notice, keeps the text and saves it once let go', async () => {
  const { page, folder } = await setUp([storeNote('a')]);
  await eventually(async () => (await treeRowIds(page)).length === 1, 'one row');
  await page.locator('.notes-row').first().click();
  await editor(page).click();
  const lock = join(folder, 'notes.json.lock');
  // A group of its own, its sleep without the lock's descriptor (-o): ending the group lets go.
  const holder = spawn('flock', ['-o', lock, 'sleep', '600'], { stdio: 'ignore', detached: true });
  const notice = page.locator('.save-problem');
  try {
    await eventually(() => spawnSync('flock', ['-n', lock, 'true']).status !== 0, 'the lock held by another program');
    await page.keyboard.press('End');
    await page.keyboard.type(' typed while held');
    await notice.waitFor();
    assert.deepEqual(await notice.locator('p').allTextContents(), [
      'notes.json is in use by another program; your changes are kept and saved when it lets go',
      join(folder, 'notes.json'),
      'Quillo Notes tries again every second.',
    ]);
    if (process.env.QUILLO_SHOTS) await page.screenshot({ path: join(process.env.QUILLO_SHOTS, 'notes-lock-held-page.png') });
    assert.equal((await readStore(folder))[0].markdown, 'body of a');
  } finally {
    process.kill(-holder.pid);
  }
  await eventually(async () => (await readStore(folder))[0].markdown === 'body of a typed while held', 'the text in notes.json');
  await notice.waitFor({ state: 'detached' });
});

