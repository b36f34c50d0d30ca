// The settings, transforms and onboarding pages of the built main page in Chromium, under the
// program's own content security policy. The init script stands in for the native commands only
// (its gemini_generate_content forwards to the loopback Generative Language stand-in); the speech
// provider is its loopback stand-in; the video host is answered here; every other request that
// leaves loopback fails the test. Pages of one context share their storage and, through a
// broadcast channel, their events, as the program's windows do. Screenshots go to
// QUILLO_SHOTS_DIR when set; the boxes the whole-program scenario clicks are checked against
// tests/e2e/onboarding-boxes.json (QUILLO_WRITE_BOXES=1 writes it).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { MODELS_ROUTE as GROQ_MODELS_ROUTE, startGroqServer } from '../test-servers/groq.mjs';
import { GENERATE_ROUTE, startGeminiServer } from '../test-servers/gemini.mjs';
import { guardLoopback, launchBrowser, programPolicy, serveDist } from './harness.mjs';
import { fakeBridge, mainWindowAnswers } from './fake-bridge.mjs';

const SHOTS = process.env.QUILLO_SHOTS_DIR;
const BOXES_FILE = join(import.meta.dirname, '..', '..', 'tests', 'e2e', 'onboarding-boxes.json');
const WIDE = { width: 920, height: 620 };
const NARROW = { width: 700, height: 620 };
const GROQ_KEY = 'gsk_browserTestKey0123456789';
const GEMINI_KEY = 'AIzaBrowserGeminiKey0123';
const VIDEO_HOST = 'www.youtube-nocookie.com';

let site;
let browser;
let groq;
let gemini;

before(async () => {
  site = await serveDist(undefined, { policy: await programPolicy() });
  browser = await launchBrowser();
  groq = await startGroqServer({
    apiKey: GROQ_KEY,
    models: [
      { id: 'openai/gpt-oss-120b', created: 3 },
      { id: 'llama-3.3-70b-versatile', created: 2 },
      { id: 'whisper-large-v3', created: 1 },
    ],
  });
  gemini = await startGeminiServer({
    apiKey: GEMINI_KEY,
    answer: 'ok',
    pageSize: 1,
    models: ['gemini-2.5-flash', 'gemini-3.5-flash'].map((id) => ({ name: `models/${id}`, supportedGenerationMethods: ['generateContent'] })),
  });
});

after(async () => {
  await browser?.close();
  await site?.close();
  await groq?.close();
  await gemini?.close();
});

// The desktop bridge of one window: native commands answered as the program does, protected
// keys in the context's storage, events to every page of the context.
function windowBridge({ geminiUrl }) {
  return fakeBridge({
    answers: {
      ...mainWindowAnswers(),
      // The native request to the Generative Language API, here to its loopback stand-in; it
      // answers the first candidate's text or rejects with the service's message.
      gemini_generate_content: async ({ request }, { geminiUrl }) => {
        const body = {
          contents: [{ role: 'user', parts: [{ text: request.userText }] }],
          generationConfig: { temperature: request.temperature, maxOutputTokens: request.maxOutputTokens },
        };
        if (request.systemInstruction) body.systemInstruction = { parts: [{ text: request.systemInstruction }] };
        const response = await fetch(`${geminiUrl}/v1beta/models/${encodeURIComponent(request.model)}:generateContent`, {
          method: 'POST',
          headers: { 'content-type': 'application/json', 'x-goog-api-key': request.apiKey },
          body: JSON.stringify(body),
        });
        const answer = await response.json();
        if (!response.ok) throw answer?.error?.message ?? `Gemini rejected the request (${response.status}).`;
        return { text: (answer.candidates?.[0]?.content?.parts ?? []).map((part) => part.text ?? '').join('') };
      },
    },
    protectedKeysItem: '__test_protected_keys',
    broadcast: true,
    data: { geminiUrl },
  });
}

// `storeText` seeds the settings blob's text as it stands (a damaged one); `settings` as JSON.
async function openContext({ viewport = WIDE, settings = null, storeText = null, keys = {} } = {}) {
  const context = await browser.newContext({ viewport, locale: 'en-US', permissions: ['clipboard-read', 'clipboard-write'] });
  const outside = await guardLoopback(context);
  await context.route(
    (url) => url.hostname === VIDEO_HOST,
    (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<body style="margin:0;background:#222"></body>' }),
  );
  await context.addInitScript(({ groqUrl, geminiUrl }) => {
    if (window !== window.top) return;
    window.__QUILLO_SERVICE_ADDRESSES__ = Object.freeze({ groq: groqUrl, gemini: geminiUrl });
  }, { groqUrl: groq.url, geminiUrl: gemini.url });
  await context.addInitScript(windowBridge({ geminiUrl: gemini.url }));
  await context.addInitScript(
    ({ settings, storeText, keys }) => {
      if (window !== window.top) return;
      if (localStorage.getItem('__test_seeded')) return;
      localStorage.setItem('__test_seeded', '1');
      if (settings) localStorage.setItem('quillo-store', JSON.stringify({ state: settings, version: 0 }));
      if (storeText !== null) localStorage.setItem('quillo-store', storeText);
      localStorage.setItem('__test_protected_keys', JSON.stringify(keys));
    },
    { settings, storeText, keys },
  );
  const problems = [];
  const open = async () => {
    const page = await context.newPage();
    page.on('pageerror', (error) => problems.push(error.message));
    page.on('console', (message) => {
      const text = message.text();
      if (text.includes(GROQ_KEY) || text.includes(GEMINI_KEY)) problems.push(`a key in the console: ${text}`);
    });
    await page.goto(`${site.origin}/index.html`);
    return page;
  };
  const done = async () => {
    assert.deepEqual(outside, [], 'no request leaves loopback');
    assert.deepEqual(problems, []);
    await context.close();
  };
  return { context, open, done };
}

async function shot(page, name) {
  if (!SHOTS) return;
  await mkdir(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

const sidebar = (page) => page.getByRole('navigation', { name: 'Main navigation' });
const openTab = async (page, name) => {
  await sidebar(page).getByRole('button', { name: new RegExp(`^${name}`) }).click();
};
const invoked = (page, command) => page.evaluate((name) => window.__bridgeRecord.invoked.filter((call) => call.command === name), command);
const keysInAttributes = (page) =>
  page.evaluate(
    (keys) =>
      [...document.querySelectorAll('*')].flatMap((element) =>
        [...element.attributes].filter((attribute) => keys.some((key) => attribute.value.includes(key))).map((attribute) => `${element.tagName} ${attribute.name}`),
      ),
    [GROQ_KEY, GEMINI_KEY],
  );

const done = { onboardingCompleted: true };

test('settings: Groq and Gemini Test & Save through the page, keys only in their fields', async () => {
  groq.reset();
  gemini.reset();
  const { open, done: finish } = await openContext({ settings: done });
  const page = await open();
  await openTab(page, 'Settings');
  await page.getByRole('heading', { name: 'System' }).waitFor();
  assert.equal(await page.getByText('Add a Groq API key to fetch available speech models').count(), 1);

  await page.getByLabel('Groq API Key').fill(`key: ${GROQ_KEY} (copied)`);
  await page.getByRole('button', { name: 'Test & Save' }).first().click();
  await page.getByText('Groq key verified. Found 2 text and 1 speech models.').waitFor();
  assert.equal(await page.getByLabel('Groq API Key').inputValue(), GROQ_KEY);
  assert.ok(groq.requests.some((request) => request.route === GROQ_MODELS_ROUTE && request.headers.authorization === `Bearer ${GROQ_KEY}`));
  await page.getByText('gsk_bro...6789').waitFor();
  // The stored speech model is not listed by the provider: its first one is taken.
  assert.equal(await page.getByLabel('Whisper model').inputValue(), 'whisper-large-v3');

  await page.getByLabel('Gemini API Key').fill(GEMINI_KEY);
  await page.getByRole('button', { name: 'Test & Save' }).nth(1).click();
  await page.getByText('Gemini key verified. Found 2 text models.').waitFor();
  const [generate] = await invoked(page, 'gemini_generate_content');
  assert.equal(generate.args.request.model, 'gemini-3.5-flash');
  assert.equal(generate.args.request.userText, 'Reply with exactly: ok');
  assert.ok(gemini.requests.some((request) => request.route === GENERATE_ROUTE && request.headers['x-goog-api-key'] === GEMINI_KEY));
  assert.deepEqual(await keysInAttributes(page), []);
  assert.equal((await page.content()).includes(GROQ_KEY), false);
  await finish();
});

for (const theme of ['light', 'dark']) {
  for (const [sizeName, viewport] of [
    ['920', WIDE],
    ['700', NARROW],
  ]) {
    test(`screens in the ${theme} theme at ${sizeName} px: settings, transforms with the edit form, both onboarding steps`, async () => {
      const mine = { id: 'mine-1', name: 'Pirate speak', description: 'Arr', mode: 'custom', builtin: false, prompt: 'Talk like a pirate.', showInOverlayMenu: true };
      const { open, done: finish } = await openContext({
        viewport,
        settings: { ...done, themeMode: theme, enhancementTransforms: [mine], activeEnhancementTransformId: 'fix-grammar', hiddenEnhancementTransformIds: ['todo-list'] },
        keys: { apiKey: GROQ_KEY },
      });
      const page = await open();
      if (viewport === NARROW) await page.getByRole('button', { name: 'Open Navigation Menu' }).click();
      await openTab(page, 'Settings');
      await page.getByText('3 speech models available from Groq').or(page.getByText(/speech models available from Groq/)).first().waitFor();
      await shot(page, `settings-${theme}-${sizeName}`);

      if (viewport === NARROW) await page.getByRole('button', { name: 'Open Navigation Menu' }).click();
      await openTab(page, 'Transforms');
      await page.locator('[data-transform-id="mine-1"]').getByRole('button', { name: 'Edit' }).click();
      await page.getByRole('group', { name: 'Edited transform' }).waitFor();
      await shot(page, `transforms-${theme}-${sizeName}`);
      await page.getByRole('group', { name: 'Edited transform' }).scrollIntoViewIfNeeded();
      await shot(page, `transforms-edit-form-${theme}-${sizeName}`);

      // Reset from the settings page brings back the onboarding, then both of its steps.
      if (viewport === NARROW) await page.getByRole('button', { name: 'Open Navigation Menu' }).click();
      await openTab(page, 'Settings');
      await page.getByRole('button', { name: 'Reset App' }).click();
      await page.getByRole('alertdialog').getByRole('button', { name: 'Reset App' }).click();
      await page.getByRole('heading', { name: 'Personalize your Quillo' }).waitFor();
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await shot(page, `onboarding-step1-${theme}-${sizeName}`);
      await page.locator('#onboarding-api-key').fill(GROQ_KEY);
      await page.getByRole('button', { name: 'Next Step →' }).click();
      await page.getByText('Microphone is ready').waitFor();
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await shot(page, `onboarding-step2-${theme}-${sizeName}`);
      await finish();
    });
  }
}

test('two pages of one origin: a transform made in one shows in the other; a reset in one clears the other', async () => {
  const { open, done: finish } = await openContext({ settings: done, keys: { geminiApiKey: GEMINI_KEY } });
  const first = await open();
  const second = await open();
  await openTab(first, 'Transforms');
  await openTab(second, 'Transforms');
  const form = first.getByRole('group', { name: 'New transform' });
  await form.getByLabel('Transform name').fill('Haiku');
  await form.getByLabel('Prompt').fill('Rewrite as a haiku.');
  await form.getByRole('button', { name: 'Create' }).click();
  await second.getByRole('button', { name: /^Haiku/ }).waitFor();
  assert.equal(await second.locator('[data-active="true"]').getByText('Haiku').count(), 1);

  await openTab(first, 'Settings');
  await first.getByRole('button', { name: 'Reset App' }).click();
  await first.getByRole('alertdialog').getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await second.getByRole('button', { name: /^Haiku/ }).count(), 1, 'cancel changes nothing');
  await first.getByRole('button', { name: 'Reset App' }).click();
  await first.getByRole('alertdialog').getByRole('button', { name: 'Reset App' }).click();
  await first.getByRole('heading', { name: 'Personalize your Quillo' }).waitFor();
  await second.waitForFunction(() => !document.body.textContent.includes('Haiku'));
  // The other page's next change does not bring the transform or the Gemini key back.
  const state = await second.evaluate(() => JSON.parse(localStorage.getItem('quillo-store')).state);
  assert.equal(state.enhancementTransforms.length, 5);
  assert.equal(await second.evaluate(() => JSON.parse(localStorage.getItem('__test_protected_keys')).geminiApiKey ?? ''), '');
  const sevenOn = await first.evaluate(() =>
    ['quillo_launch_at_login', 'quillo_show_overlay_bar', 'quillo_show_in_dock', 'quillo_dictation_sounds', 'quillo_mute_music', 'quillo_desktop_notifications', 'quillo_show_badge_in_menu'].map((key) => localStorage.getItem(key)),
  );
  assert.deepEqual(sevenOn, Array(7).fill('true'));
  await finish();
});

// A blob cut off inside its history, as a damaged store leaves it.
function damagedStoreText() {
  const records = [1, 2, 3].map((n) => ({ id: `r-${n}`, text: `Dictation ${n}`, duration: '0:02', durationSeconds: 2, words: 2, createdAt: `2025-01-0${n}T10:00:00.000Z`, status: 'success' }));
  const whole = JSON.stringify({ state: { onboardingCompleted: true, themeMode: 'dark', transcriptions: records, language: 'German' }, version: 0 });
  return whole.slice(0, whole.indexOf('"r-3"') + 10);
}

test('a stored blob that cannot be read: kept aside and not written over, what could be read in use, the notice once', async () => {
  const storeText = damagedStoreText();
  const { open, done: finish } = await openContext({ storeText });
  const page = await open();
  const notice = page.getByRole('alertdialog', { name: 'Saved settings could not be read' });
  await notice.waitFor();
  const message = await notice.locator('p').textContent();
  assert.match(message, /^Quillo's saved settings are damaged: the text ends early at line 1, column \d+\. A copy of them as they were is kept in Quillo's web storage under "quillo-store\.unreadable\.[0-9a-z]+-[0-9a-f]{8}", and nothing is written over it\. What could be read is in use \(2 settings and 2 history entries\); everything else is back to its default\.$/);
  await shot(page, 'settings-unreadable-notice');
  // Behind it, the shell with the two whole records, in the dark theme that could be read.
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await page.getByText('Dictation 2').count(), 1);
  assert.equal(await page.getByText('Dictation 3').count(), 0);
  const storage = () =>
    page.evaluate(() => ({
      blob: localStorage.getItem('quillo-store'),
      kept: Object.keys(localStorage).filter((key) => key.startsWith('quillo-store.unreadable.')).map((key) => JSON.parse(localStorage.getItem(key))),
    }));
  const before = await storage();
  assert.equal(before.blob, storeText);
  assert.deepEqual(before.kept.map(({ text, told }) => ({ text, told })), [{ text: storeText, told: false }]);

  await notice.getByRole('button', { name: 'OK' }).click();
  await notice.waitFor({ state: 'detached' });
  await page.reload();
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
  await page.waitForTimeout(300);
  assert.equal(await page.getByRole('alertdialog').count(), 0, 'the notice comes once');
  // The first change writes a fresh blob from what could be read; the copy stays.
  await openTab(page, 'Settings');
  await page.getByRole('switch', { name: 'Dark mode' }).locator('..').click();
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  const after = await storage();
  assert.deepEqual(JSON.parse(after.blob).state.transcriptions.map((record) => record.id), ['r-1', 'r-2']);
  assert.equal(JSON.parse(after.blob).state.themeMode, 'light');
  assert.deepEqual(after.kept.map(({ text, told }) => ({ text, told })), [{ text: storeText, told: true }]);
  await finish();
});

// Where the whole-program scenario clicks, at the program's window size.
async function measure(page, locator) {
  const box = await locator.boundingBox();
  return box && [Math.round(box.x), Math.round(box.y), Math.round(box.width), Math.round(box.height)];
}

test('the boxes the whole-program scenario clicks', async () => {
  const { open, done: finish } = await openContext();
  const page = await open();
  const boxes = {};
  await page.getByRole('heading', { name: 'Personalize your Quillo' }).waitFor();
  boxes.title = await measure(page, page.getByRole('heading', { name: 'Personalize your Quillo' }));
  boxes.keyField = await measure(page, page.locator('#onboarding-api-key'));
  boxes.pasteKey = await measure(page, page.getByRole('button', { name: 'Paste Key' }));
  // With a key typed the step shows one more line, so the button is measured after it.
  await page.locator('#onboarding-api-key').fill(GROQ_KEY);
  boxes.nextStep = await measure(page, page.getByRole('button', { name: 'Next Step →' }));
  await page.getByRole('button', { name: 'Next Step →' }).click();
  await page.getByText('Microphone is ready').waitFor();
  boxes.testArea = await measure(page, page.getByLabel('Test area'));
  boxes.finish = await measure(page, page.getByRole('button', { name: '✓ Finish Configuration' }));
  boxes.microphoneCard = await measure(page, page.getByRole('group', { name: 'Microphone' }));
  await page.getByLabel('Test area').fill('Hello');
  await page.getByRole('button', { name: '✓ Finish Configuration' }).click();
  boxes.settingsTab = await measure(page, sidebar(page).getByRole('button', { name: /^Settings/ }));
  await openTab(page, 'Settings');
  boxes.overlaySwitch = await measure(page, page.getByRole('switch', { name: 'Show floating overlay at all times' }).locator('..'));
  boxes.launchSwitch = await measure(page, page.getByRole('switch', { name: 'Launch app at login' }).locator('..'));
  boxes.darkSwitch = await measure(page, page.getByRole('switch', { name: 'Dark mode' }).locator('..'));
  await page.getByTestId('workspace').evaluate((workspace) => workspace.scrollTo(0, workspace.scrollHeight));
  boxes.groqPaste = await measure(page, page.getByRole('button', { name: 'Paste', exact: true }).first());
  boxes.groqTestAndSave = await measure(page, page.getByRole('button', { name: 'Test & Save' }).first());
  boxes.resetApp = await measure(page, page.getByRole('button', { name: 'Reset App' }));
  await page.getByRole('button', { name: 'Reset App' }).click();
  boxes.confirmReset = await measure(page, page.getByRole('alertdialog').getByRole('button', { name: 'Reset App' }));
  const damaged = await openContext({ storeText: damagedStoreText() });
  const noticePage = await damaged.open();
  boxes.noticeOk = await measure(noticePage, noticePage.getByRole('alertdialog').getByRole('button', { name: 'OK' }));
  await damaged.done();
  for (const [name, box] of Object.entries(boxes)) {
    assert.ok(box && box[0] >= 0 && box[1] >= 0 && box[0] + box[2] <= WIDE.width && box[1] + box[3] <= WIDE.height, `${name} lies inside the window: ${box}`);
  }
  if (process.env.QUILLO_WRITE_BOXES === '1') await writeFile(BOXES_FILE, `${JSON.stringify(boxes, null, 2)}\n`);
  assert.deepEqual(boxes, JSON.parse(await readFile(BOXES_FILE, 'utf8')));
  await finish();
});
