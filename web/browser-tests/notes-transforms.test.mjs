// The notes window's transforms bar in Chromium on the built page and the real store, with both
// model providers replaced by loopback stand-ins: whole notes and selections into new versions,
// results refused after the note changed, failures, the model select and two windows in step.
import { after, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { CHAT_COMPLETIONS_ROUTE, chatCompletion, startGroqServer } from '../test-servers/groq.mjs';
import { GENERATE_ROUTE, answerWith, startGeminiServer } from '../test-servers/gemini.mjs';
import { gate } from '../test-servers/http.mjs';
import { calls, eventually, notesTestBed, readStore, storeNote } from './notes-host.mjs';

const GROQ_KEY = 'gsk_test';
const GEMINI_KEY = 'test-gemini-key';
const groqModel = (id, created) => ({ id, object: 'model', owned_by: 'stub', created });
const geminiModel = (id) => ({ name: `models/${id}`, supportedGenerationMethods: ['generateContent'] });

const groq = await startGroqServer({
  apiKey: GROQ_KEY,
  models: [groqModel('openai/gpt-oss-120b', 2), groqModel('openai/gpt-oss-20b', 1), groqModel('whisper-large-v3-turbo', 1)],
  routes: {
    // An echoing model: it hands back the text it was given, unchanged.
    [CHAT_COMPLETIONS_ROUTE]: (recorded) => ({ json: chatCompletion(sentText(recorded)) }),
  },
});
const gemini = await startGeminiServer({ apiKey: GEMINI_KEY, models: ['gemini-3.5-flash', 'gemini-3.1-flash-lite'].map(geminiModel) });
const services = { groq: groq.url, gemini: gemini.url };
const secrets = { apiKey: GROQ_KEY, geminiApiKey: GEMINI_KEY };
// The command host has no Gemini command state; the page then asks the service itself, as it
// does where the command is missing.
const interceptor = (command, args, forward) =>
  command === 'gemini_generate_content' ? { resolved: false, value: `Command ${command} not found` } : forward(command, args);

const open = notesTestBed({ policy: `default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self' ${groq.url} ${gemini.url}` });

after(() => Promise.all([groq.close(), gemini.close()]));
beforeEach(() => {
  groq.reset();
  gemini.reset();
});

const chats = () => groq.requests.filter((request) => request.route === CHAT_COMPLETIONS_ROUTE);
const sentText = (request) => /<transcript>\n([\s\S]*)\n<\/transcript>/.exec(request.json.messages.at(-1).content)?.[1];
const body = (page) => page.locator('.editor-body');
const status = (page) => page.locator('.transforms-status');
const chip = (page, name) => page.locator('.transform-chip', { hasText: name });
const storedNote = async (folder, id) => (await readStore(folder)).find((note) => note.id === id);

async function setUp(notes, options = {}) {
  const opened = await open(notes, { services, secrets, interceptor, broadcast: true, ...options });
  await eventually(async () => (await calls(opened.page, 'quillo_notes_list')).length > 0, 'the first load');
  await opened.page.locator('.editor-body').waitFor();
  await opened.page.getByRole('button', { name: 'Toggle transforms' }).click();
  // The keys come from protected storage; the select lists the fetched models once they are in.
  await eventually(async () => (await opened.page.locator('select[aria-label="Select transform model"] option').count()) === 4, 'the fetched catalogs');
  return opened;
}

// From the keyboard only: the selection a click leaves is taken up by the editor a moment later.
// Shortly after the editor gains focus, its library takes a caret at the very start for the
// browser's focus placement and puts its own selection back, so Control+Home can be undone (once:
// that undo ends the window). The keys go again until the page holds a selection from the start.
async function selectParagraphs(page, count) {
  await body(page).focus();
  for (let attempt = 0; attempt < 2; attempt += 1) {
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Shift+End');
    for (let line = 1; line < count; line += 1) {
      await page.keyboard.press('Shift+ArrowRight');
      await page.keyboard.press('Shift+End');
    }
    if (await selectedFromStart(page)) return;
  }
  throw new Error('the editor kept no selection from the start of the note');
}

const selectedFromStart = (page) =>
  page.evaluate(() => {
    const selection = window.getSelection();
    const first = document.querySelector('.editor-body')?.firstElementChild;
    if (!selection || selection.isCollapsed || !first) return false;
    const range = selection.getRangeAt(0);
    return range.startOffset === 0 && first.contains(range.startContainer);
  });

test('a whole note becomes one new "Transform" version and the old one stays', async () => {
  const { page, folder } = await setUp([storeNote('a', { markdown: 'rough draft' })]);
  groq.answer(CHAT_COMPLETIONS_ROUTE, { json: chatCompletion('<final>Polished draft</final>') });
  await chip(page, 'Polish').click();
  await eventually(async () => (await storedNote(folder, 'a'))?.versions?.length === 2, 'the new version saved');
  const note = await storedNote(folder, 'a');
  assert.deepEqual(
    note.versions.map((version) => [version.kind, version.label, version.markdown]),
    [['transform', 'Transform', 'Polished draft'], ['created', 'Created', 'rough draft']],
  );
  assert.equal(note.activeVersionId, note.versions[0].id);
  assert.equal(await body(page).textContent(), 'Polished draft');
  assert.equal(sentText(chats()[0]), 'rough draft');
  const events = (await calls(page, 'emit')).filter((call) => call.args.event === 'notes:action').map((call) => call.args.payload);
  assert.deepEqual(events, [{ action: 'update', outcome: 'success' }]);

  // The versions list switches back without moving updatedAt.
  await page.getByRole('button', { name: 'Version history' }).click();
  await page.locator('.version-row', { hasText: 'Created' }).click();
  await eventually(async () => (await body(page).textContent()) === 'rough draft', 'the old version shown');
  await eventually(async () => (await storedNote(folder, 'a')).activeVersionId === note.versions[1].id, 'the switch saved');
  assert.equal((await storedNote(folder, 'a')).updatedAt, note.updatedAt);
});

test('a selection over two paragraphs is sent as one line and only that range is replaced', async () => {
  const { page, folder } = await setUp([storeNote('a', { markdown: 'first line\n\nsecond line\n\nthird line' })]);
  groq.answer(CHAT_COMPLETIONS_ROUTE, { json: chatCompletion('<final>**REPLACED**</final>') });
  await selectParagraphs(page, 2);
  await chip(page, 'Fix Grammar').click();
  await eventually(async () => (await storedNote(folder, 'a'))?.versions?.length === 2, 'the new version saved');
  assert.equal(sentText(chats()[0]), 'first line second line');
  const note = await storedNote(folder, 'a');
  assert.equal(note.versions[0].markdown.trim(), '**REPLACED**\n\nthird line');
  assert.equal(note.versions[1].markdown, 'first line\n\nsecond line\n\nthird line');
});

test('a selection of white space sends the whole note', async () => {
  const { page, folder } = await setUp([storeNote('a', { markdown: 'hello world' })]);
  await body(page).focus();
  await page.keyboard.press('Control+Home');
  for (let step = 0; step < 5; step += 1) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+ArrowRight');
  await chip(page, 'Polish').click();
  await eventually(async () => (await storedNote(folder, 'a'))?.versions?.length === 2, 'the new version saved');
  assert.equal(sentText(chats()[0]), 'hello world');
});

test('typing while the model works, or after attaching, refuses the result', async () => {
  const { page, folder } = await setUp([storeNote('a', { markdown: 'first part\n\nsecond part' })]);
  const held = gate();
  groq.answer(CHAT_COMPLETIONS_ROUTE, { until: held.until, json: chatCompletion('<final>late answer</final>') });
  await body(page).click();
  await chip(page, 'Polish').click();
  await eventually(() => chats().length === 1, 'the request');
  assert.equal(await status(page).textContent(), 'Transforming note...');
  await page.keyboard.type('!');
  held.open();
  await eventually(async () => (await status(page).textContent()) === 'The note changed while transforming. Run the transform again.', 'the refusal');

  // An attached selection is a snapshot: typing elsewhere afterwards refuses its result.
  await selectParagraphs(page, 1);
  await page.getByRole('button', { name: 'Attach selected text to transform' }).click();
  assert.equal(await page.locator('.attached-selection').getAttribute('title'), 'first part');
  assert.equal(await page.locator('.transforms-input').getAttribute('placeholder'), 'Ask about the attached notes');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('?');
  await chip(page, 'Polish').click();
  await eventually(() => chats().length === 2, 'the second request');
  assert.equal(sentText(chats()[1]), 'first part');
  await eventually(async () => (await status(page).textContent()) === 'The note changed while transforming. Run the transform again.', 'the second refusal');
  assert.equal(await page.locator('.attached-selection').count(), 1);
  await eventually(async () => (await storedNote(folder, 'a'))?.markdown.trim().endsWith('?'), 'the typing saved');
  assert.equal((await storedNote(folder, 'a')).versions.length, 1);
});

test('a selection\'s result is dropped once its editor is gone', async () => {
  const { page, folder } = await setUp([storeNote('a', { markdown: 'keep this\n\nand this' })]);
  const held = gate();
  groq.answer(CHAT_COMPLETIONS_ROUTE, { until: held.until, json: chatCompletion('<final>dropped</final>') });
  groq.answer(CHAT_COMPLETIONS_ROUTE, { json: chatCompletion('<final>applied</final>') });
  await selectParagraphs(page, 1);
  await chip(page, 'Polish').click();
  await eventually(() => chats().length === 1, 'the request');
  await page.getByRole('button', { name: 'Open integrations' }).click();
  await body(page).waitFor({ state: 'detached' });
  held.open();
  await page.getByRole('button', { name: 'Close integrations' }).click();
  await body(page).waitFor();
  await page.getByRole('button', { name: 'Toggle transforms' }).click();
  await chip(page, 'Polish').click();
  await eventually(async () => (await storedNote(folder, 'a'))?.versions?.length === 2, 'the second run\'s version');
  const note = await storedNote(folder, 'a');
  assert.deepEqual(note.versions.map((version) => [version.kind, version.markdown]), [['transform', 'applied'], ['created', 'keep this\n\nand this']]);
});

test('a blank note asks for text and sends nothing; a chip still becomes active in the other window', async () => {
  const first = await setUp([storeNote('a', { markdown: '  ' })]);
  const second = await open(undefined, { beside: first, services, secrets, interceptor, broadcast: true });
  await second.page.locator('.editor-body').waitFor();
  await second.page.getByRole('button', { name: 'Toggle transforms' }).click();
  await chip(first.page, 'Email Writer').click();
  await eventually(async () => (await status(first.page).textContent()) === 'Write something in the note first.', 'the blank note\'s message');
  await eventually(async () => (await chip(second.page, 'Email Writer').getAttribute('aria-pressed')) === 'true', 'the chip active in the other window');
  assert.equal(chats().length, 0);
  assert.equal((await first.page.evaluate(() => JSON.parse(window.localStorage.getItem('quillo-notes-v2'))))[0].versions.length, 1);

  // Choosing a Gemini model makes Gemini the provider in both windows.
  await first.page.locator('select[aria-label="Select transform model"]').selectOption('gemini:gemini-3.5-flash');
  await eventually(
    async () => (await second.page.locator('select[aria-label="Select transform model"]').inputValue()) === 'gemini:gemini-3.5-flash',
    'the other window\'s select',
  );
  const providers = await Promise.all([first.page, second.page].map((page) => page.evaluate(() => JSON.parse(window.localStorage.getItem('quillo-store')).state.enhancementProvider)));
  assert.deepEqual(providers, ['gemini', 'gemini']);
});

test('an instruction goes as a custom prompt through Gemini and clears the input on success', async () => {
  const { page, folder } = await setUp([storeNote('a', { markdown: 'buy milk' })]);
  await page.locator('select[aria-label="Select transform model"]').selectOption('gemini:gemini-3.5-flash');
  gemini.answer(GENERATE_ROUTE, answerWith('<final>- [ ] buy milk</final>'));
  const input = page.locator('.transforms-input');
  await input.fill('   ');
  assert.equal(await page.getByRole('button', { name: 'Send' }).isDisabled(), true);
  await input.press('Enter');
  await input.fill('make it a checklist');
  await input.press('Enter');
  await eventually(async () => (await storedNote(folder, 'a'))?.versions?.length === 2, 'the new version saved');
  const [request] = gemini.requests.filter((recorded) => recorded.route === GENERATE_ROUTE);
  assert.equal(request.model, 'gemini-3.5-flash');
  assert.match(request.json.systemInstruction.parts[0].text, /Apply this instruction to the note\.\nmake it a checklist\nReturn the updated Markdown note content only\./);
  assert.equal((await storedNote(folder, 'a')).versions[0].markdown, '- [ ] buy milk');
  await eventually(async () => (await page.locator('.transforms-input').inputValue()) === '', 'the input cleared');
});

test('a provider failure shows the engine\'s text and changes nothing', async () => {
  const { page, folder } = await setUp([storeNote('a', { markdown: 'text' })]);
  groq.answer(CHAT_COMPLETIONS_ROUTE, { status: 503, json: { error: { message: 'Service is overloaded', type: 'server_error' } } });
  await chip(page, 'Polish').click();
  await eventually(async () => (await status(page).count()) === 1 && /Service is overloaded/.test(await status(page).textContent()), 'the failure');
  assert.equal((await storedNote(folder, 'a')).versions?.length ?? 1, 1);
});

test('a note with a "Notes:" line keeps it through an echoing model', async () => {
  const markdown = '# Trip\n\nNotes: bring snacks\n\nActually, leave at nine.';
  const { page, folder } = await setUp([storeNote('a', { markdown })]);
  await chip(page, 'Polish').click();
  await eventually(async () => (await storedNote(folder, 'a'))?.versions?.length === 2, 'the new version saved');
  assert.equal((await storedNote(folder, 'a')).versions[0].markdown, markdown);
});

// FNV-1a as the catalog cache names its entries.
function cacheKey(prefix, key) {
  let hash = 2166136261;
  for (const character of key.trim()) hash = Math.imul(hash ^ character.charCodeAt(0), 16777619) >>> 0;
  return `${prefix}:${hash.toString(36)}`;
}

test('a hidden active transform runs from the refresh button; a cached catalog without the model gives its first, bar closed', async () => {
  const catalog = {
    enhancementModels: [{ model: 'llama-cached', label: 'Llama Cached', provider: 'groq' }],
    transcriptionModels: [],
    fetchedAt: Date.now(),
    source: 'provider',
  };
  const stored = {
    version: 0,
    state: {
      activeEnhancementTransformId: 'todo-list',
      hiddenEnhancementTransformIds: ['email-writer'],
      enhancementTransforms: [
        { id: 'polish' },
        { id: 'prompt-engineer' },
        { id: 'email-writer' },
        { id: 'fix-grammar' },
        { id: 'todo-list', showInOverlayMenu: false },
      ].map((transform) => ({ name: transform.id, description: '', mode: transform.id, builtin: true, ...transform })),
    },
  };
  const opened = await open([storeNote('a', { markdown: 'call Bob' })], { services, secrets, interceptor, broadcast: true });
  await opened.page.evaluate(
    ([cache, catalogText, storeText]) => {
      window.localStorage.setItem(cache, catalogText);
      window.localStorage.setItem('quillo-store', storeText);
    },
    [cacheKey('quillo:provider-models:groq:v1', GROQ_KEY), JSON.stringify(catalog), JSON.stringify(stored)],
  );
  await opened.page.reload();
  const { page, folder } = opened;
  await body(page).waitFor();
  await eventually(
    async () => (await page.evaluate(() => JSON.parse(window.localStorage.getItem('quillo-store')).state.groqEnhancementModel)) === 'llama-cached',
    'the cached catalog\'s first model chosen with the bar closed',
  );
  assert.equal(groq.requests.filter((request) => request.route === 'GET /openai/v1/models').length, 0);

  await page.getByRole('button', { name: 'Toggle transforms' }).click();
  assert.deepEqual(await page.locator('.transform-chip').allTextContents(), ['Polish', 'Prompt Engineer', 'Fix Grammar']);
  groq.answer(CHAT_COMPLETIONS_ROUTE, { json: chatCompletion('<final>- [ ] Call Bob</final>') });
  await page.getByRole('button', { name: 'Apply active transform again' }).click();
  await eventually(async () => (await storedNote(folder, 'a'))?.versions?.length === 2, 'the new version saved');
  const [request] = chats();
  assert.equal(request.json.model, 'llama-cached');
  assert.match(request.json.messages[0].content, /action items|to-do|task/i);
});
