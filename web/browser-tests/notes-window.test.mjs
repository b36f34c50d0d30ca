// The notes window's own behaviour in Chromium, on the real store through the command host:
// creation and its reuse, the keyboard, every dictation route, import statuses, export, pin.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, eventually, notesTestBed, storeNote } from './notes-host.mjs';

const open = notesTestBed();

// The page on a store of these notes, once its first load has drawn them.
async function setUp(notes = [], options = {}) {
  const opened = await open(notes, options);
  await eventually(async () => (await calls(opened.page, 'quillo_notes_list')).length > 0, 'the first load');
  await eventually(async () => (await opened.page.locator('.notes-row').count()) === notes.length, 'the rows');
  return opened;
}

const editor = (page) => page.locator('.editor-body');
const actions = async (page) => (await calls(page, 'emit')).filter((call) => call.args.event === 'notes:action').map((call) => call.args.payload);
const dictate = (page, text) => page.evaluate((value) => window.__nativeEmit('notes:insert-transcription', { text: value }), text);
// The active note's Markdown as the window's local mirror holds it (written 2 s after the last
// change: read it with eventually).
const noteText = (page) =>
  page.evaluate(() => {
    const id = window.localStorage.getItem('quillo-notes-active');
    return JSON.parse(window.localStorage.getItem('quillo-notes-v2') ?? '[]').find((note) => note.id === id)?.markdown.trim() ?? null;
  });
const rowIds = (page) => page.locator('.notes-row').evaluateAll((rows) => rows.map((row) => row.dataset.noteId));

test('Ctrl+N twice makes one note and sends one "create"', async () => {
  const { page } = await setUp([storeNote('a')]);
  await page.keyboard.press('Control+n');
  await page.keyboard.press('Control+N');
  await eventually(async () => (await page.locator('.notes-row').count()) === 2, 'two rows');
  await page.keyboard.press('Control+n');
  assert.equal(await page.locator('.notes-row').count(), 2);
  assert.deepEqual(await actions(page), [{ action: 'create', outcome: 'success' }]);
  assert.equal(await page.locator('.notes-row[aria-current="true"]').getAttribute('data-note-id'), (await rowIds(page))[0]);
});

test('Ctrl+N right after typing into a new note makes another note, the typed one keeping its text', async () => {
  const { page } = await setUp([]);
  await page.keyboard.press('Control+n');
  await eventually(async () => (await editor(page).count()) === 1, 'the editor');
  await editor(page).click();
  await page.keyboard.type('just typed');
  await page.keyboard.press('Control+n');
  await eventually(async () => (await page.locator('.notes-row').count()) === 2, 'a second row');
  const texts = () => page.evaluate(() => JSON.parse(window.localStorage.getItem('quillo-notes-v2') ?? '[]').map((note) => note.markdown.trim()));
  await eventually(async () => (await texts()).length === 2, 'the mirror with both notes');
  assert.deepEqual(await texts(), ['', 'just typed']);
  assert.deepEqual(await actions(page), [{ action: 'create', outcome: 'success' }, { action: 'create', outcome: 'success' }]);
});

// The release of "f" alone, as WebKitGTK sometimes hands a key over right after the window shows
// again: once the new note's editor has the focus, and while that focus is still on its way.
for (const [when, waitForFocus] of [['in the new note\'s editor', true], ['before the editor has the focus', false]]) {
  test(`a character whose press never reached the page, released ${when} after "+ New note", goes into the new note`, async () => {
    const { page } = await setUp([storeNote('a', { markdown: 'kept' })]);
    await editor(page).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('!');
    await page.locator('.notes-sidebar').getByRole('button', { name: 'New top-level note (Ctrl+N)' }).click();
    if (waitForFocus) {
      await eventually(async () => (await rowIds(page)).length === 2 && (await page.evaluate(() => document.activeElement?.classList.contains('editor-body'))), 'the new note\'s editor with the focus');
    }
    await page.keyboard.up('f');
    await page.keyboard.type('irst');
    await eventually(async () => (await noteText(page)) === 'first', 'the whole word in the new note');
    const texts = () => page.evaluate(() => JSON.parse(window.localStorage.getItem('quillo-notes-v2') ?? '[]').map((note) => note.markdown.trim()));
    await eventually(async () => (await texts()).includes('kept!'), 'the note left keeping its text');
    assert.deepEqual(await texts(), ['first', 'kept!']);
  });
}

// Releases that stand for no character: the notes shortcut's key, which showed the window (Alt
// let go first, so the N's release comes alone), and, in the Windows program's view, which hands
// over every press, any release without its press. Each comes before the click on "+ New note",
// while the focus is on its way to the new note's editor, or once the editor has it.
const loneReleases = [
  ['the notes shortcut\'s key released after Alt', {}, ['Alt', 'n']],
  ['"n" with Alt held, then alone, in the Windows view', { windows: true }, ['Alt+n', 'n']],
  ['a character released alone in the Windows view', { windows: true }, ['f']],
];
for (const [what, options, releases] of loneReleases) {
  for (const when of ['before the click', 'before the editor has the focus', 'in the new note\'s editor']) {
    test(`${what}, ${when}, types nothing into the new note`, async () => {
      const { page } = await setUp([storeNote('a', { markdown: 'kept' })], options);
      const release = async () => {
        for (const key of releases) {
          if (key !== 'Alt+n') await page.keyboard.up(key);
          else {
            await page.keyboard.down('Alt');
            await page.keyboard.up('n');
            await page.keyboard.up('Alt');
          }
        }
      };
      if (when === 'before the click') await release();
      await page.locator('.notes-sidebar').getByRole('button', { name: 'New top-level note (Ctrl+N)' }).click();
      if (when === 'before the editor has the focus') await release();
      await eventually(async () => (await rowIds(page)).length === 2 && (await page.evaluate(() => document.activeElement?.classList.contains('editor-body'))), 'the new note\'s editor with the focus');
      if (when === 'in the new note\'s editor') await release();
      await page.keyboard.type('words');
      await eventually(async () => (await noteText(page)) === 'words', 'the typed word alone in the new note');
    });
  }
}

test('a row\'s "+" under a collapsed note makes one sub-note first and opens the branch', async () => {
  const { page } = await setUp([storeNote('p', { title: 'Parent' }), storeNote('c', { parentId: 'p' })]);
  await page.locator('.notes-row[data-note-id="p"]').click();
  assert.equal(await page.locator('.notes-row').count(), 1);
  const plus = page.getByRole('button', { name: 'New subnote under Parent' });
  await plus.click();
  await eventually(async () => (await page.locator('.notes-row').count()) === 3, 'the branch open with the sub-note');
  await plus.click();
  assert.equal(await page.locator('.notes-row').count(), 3);
  assert.deepEqual(await actions(page), [{ action: 'create_subnote', outcome: 'success' }]);
});

test('Ctrl+Down and Ctrl+Up walk the rows and stop at the ends', async () => {
  const { page } = await setUp([storeNote('a', { updatedAt: 3 }), storeNote('b', { updatedAt: 2 }), storeNote('c', { updatedAt: 1 })]);
  const current = () => page.locator('.notes-row[aria-current="true"]').getAttribute('data-note-id');
  const order = await rowIds(page);
  await page.locator(`.notes-row[data-note-id="${order[0]}"]`).click();
  await page.keyboard.press('Control+ArrowDown');
  assert.equal(await current(), order[1]);
  await page.keyboard.press('Control+ArrowDown');
  await page.keyboard.press('Control+ArrowDown');
  assert.equal(await current(), order[2]);
  await page.keyboard.press('Control+ArrowUp');
  assert.equal(await current(), order[1]);
});

test('a long list draws only the rows near its view; Ctrl+Down past its bottom brings the current row into view', async () => {
  const notes = Array.from({ length: 400 }, (_, i) => storeNote(`n${i}`, { title: `Note ${i}`, updatedAt: 10_000 - i }));
  const opened = await open(notes);
  const { page } = opened;
  await eventually(async () => (await page.locator('.notes-row').count()) > 0, 'the rows');
  const drawn = await page.locator('.notes-row').count();
  assert.ok(drawn < 100, `${drawn} rows drawn for 400 notes`);
  const tree = page.locator('.notes-tree');
  assert.ok((await tree.evaluate((element) => element.scrollHeight)) >= 400 * 40, 'the tree is as tall as all its rows');
  await page.locator('.notes-row[data-note-id="n0"]').click();
  for (let step = 0; step < 60; step += 1) await page.keyboard.press('Control+ArrowDown');
  const current = page.locator('.notes-row[aria-current="true"]');
  await eventually(async () => (await current.getAttribute('data-note-id')) === 'n60', 'n60 current and drawn');
  const [row, view] = await Promise.all([current.boundingBox(), tree.boundingBox()]);
  assert.ok(row.y >= view.y - 1 && row.y + row.height <= view.y + view.height + 1, 'the current row is inside the view');
  // Scrolled back to the top by the user, the first rows are drawn again.
  await tree.evaluate((element) => (element.scrollTop = 0));
  await eventually(async () => (await page.locator('.notes-row[data-note-id="n0"]').count()) === 1, 'n0 drawn again');
});

test('dictation routes: transforms input, a new note, the title focused, blank text, the integrations panel', async () => {
  const { page } = await setUp([]);
  await dictate(page, '   ');
  await dictate(page, '  first words ');
  await eventually(async () => (await editor(page).count()) === 1, 'a new note');
  await eventually(async () => (await noteText(page)) === 'first words', 'the dictated words in the mirror');
  assert.deepEqual(await actions(page), [{ action: 'create', outcome: 'success' }]);

  await page.locator('.note-title').click();
  await dictate(page, 'more');
  await eventually(async () => (await noteText(page)) === 'first words\n\nmore', 'the text at the end of the body');
  assert.equal(await page.locator('.note-title').inputValue(), '');

  // The transforms bar's input (its own issue) stands here as an input of that class whose
  // owner keeps the value from input events.
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.className = 'transforms-input';
    input.value = 'make it';
    window.__seenInput = [];
    input.addEventListener('input', (event) => window.__seenInput.push([event.inputType, event.data, input.value]));
    document.body.append(input);
    input.focus();
    input.setSelectionRange(7, 7);
  });
  await dictate(page, 'shorter');
  assert.deepEqual(await page.evaluate(() => window.__seenInput), [['insertText', ' shorter', 'make it shorter']]);
  await eventually(async () => (await noteText(page)) === 'first words\n\nmore', 'the text kept in the mirror');
  await page.evaluate(() => document.querySelector('.transforms-input').remove());

  await page.getByRole('button', { name: 'Open integrations' }).click();
  assert.equal(await editor(page).count(), 0);
  await dictate(page, 'while away');
  await eventually(async () => (await editor(page).count()) === 1 && (await noteText(page)).endsWith('while away'), 'the text in the editor');
});

test('import statuses: none found stays, one and two notes, cleared after three seconds', async () => {
  const { page } = await setUp([]);
  const input = page.locator('input[type="file"]');
  const status = page.locator('.notes-status');
  await input.setInputFiles({ name: 'empty.json', mimeType: 'application/json', buffer: Buffer.from('[]') });
  await eventually(async () => (await status.count()) === 1, 'a status');
  assert.equal(await status.textContent(), 'No notes found');
  await input.setInputFiles({ name: 'one.md', mimeType: 'text/markdown', buffer: Buffer.from('# One\n\ntext') });
  await eventually(async () => (await status.textContent()) === 'Imported 1 note', 'one imported');
  await input.setInputFiles([
    { name: 'a.txt', mimeType: 'text/plain', buffer: Buffer.from('first') },
    { name: 'b.txt', mimeType: 'text/plain', buffer: Buffer.from('second') },
  ]);
  await eventually(async () => (await status.textContent()) === 'Imported 2 notes', 'two imported');
  await eventually(async () => (await status.count()) === 0, 'the status cleared');
  assert.deepEqual(await actions(page), [
    { action: 'import', outcome: 'success' },
    { action: 'import', outcome: 'success' },
  ]);
});

test('an export whose save dialog is cancelled counts as "success"', async () => {
  const { page } = await setUp([storeNote('a')]);
  await page.getByRole('button', { name: 'Export' }).click();
  await page.getByRole('menuitem', { name: 'CSV' }).click();
  await eventually(async () => (await actions(page)).length === 1, 'the export event');
  assert.deepEqual(await actions(page), [{ action: 'export', outcome: 'success' }]);
});

test('the pin switch goes back when always-on-top cannot be set', async () => {
  const { page } = await setUp([]);
  const pin = page.getByRole('button', { name: 'Pin notes window on top' });
  await pin.click();
  await eventually(async () => (await page.getByRole('button', { name: 'Unpin notes window from top' }).count()) === 1, 'pinned');
  assert.equal(await page.evaluate(() => window.localStorage.getItem('quillo-notes-window-pinned')), 'true');
  await page.evaluate(() => window.__failWindowCalls.add('plugin:window|set_always_on_top'));
  await page.getByRole('button', { name: 'Unpin notes window from top' }).click();
  await eventually(async () => (await calls(page, 'plugin:window|set_always_on_top')).length === 3, 'the failed call');
  await eventually(async () => (await page.evaluate(() => window.localStorage.getItem('quillo-notes-window-pinned'))) === 'true', 'the stored value restored');
  assert.equal(await page.getByRole('button', { name: 'Unpin notes window from top' }).count(), 1);
});
