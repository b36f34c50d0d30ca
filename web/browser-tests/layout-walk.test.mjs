// Every page and control of the main window and the notes window, walked in Chromium at the
// windows' sizes in both themes: the main window at its default 920 x 620 and at 700 x 620 (the
// narrow layout), the notes window at its default 780 x 580 and at its minimum. In each state no
// text may be cut (layout-audit.mjs says what counts), and axe-core finds no contrast failure and
// no other serious finding. The fixtures are long where a person's data is long: names, paths,
// error messages, model names. Screenshots of each state go to QUILLO_SHOTS_DIR when set.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { startGroqServer } from '../test-servers/groq.mjs';
import { guardLoopback, launchBrowser, programPolicy, serveDist } from './harness.mjs';
import { fakeBridge, mainWindowAnswers } from './fake-bridge.mjs';
import { axeFindings, clippedTexts } from './layout-audit.mjs';

const SHOTS = process.env.QUILLO_SHOTS_DIR;
const MAIN_SIZES = [
  ['920x620', { width: 920, height: 620 }],
  ['700x620', { width: 700, height: 620 }],
];
const THEMES = ['light', 'dark'];
const GROQ_KEY = 'gsk_layoutWalkKey0123456789';
const VIDEO_HOST = 'www.youtube-nocookie.com';

let site;
let browser;
let groq;
let closedAddress;

// An address on which nothing listens: a loopback port that was just given back.
async function addressWithoutListener() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}`;
}

before(async () => {
  site = await serveDist(undefined, { policy: await programPolicy() });
  browser = await launchBrowser();
  groq = await startGroqServer({ apiKey: GROQ_KEY });
  closedAddress = await addressWithoutListener();
});

after(async () => {
  await browser?.close();
  await site?.close();
  await groq?.close();
});

// Collects what the walk finds, state by state, and takes each state's screenshot. Colours do
// not change with the size, so axe-core looks at every state at a window's default size and,
// at the other size, only where that size draws something of its own (`axe: true`).
function walker(windowName, size, theme, { axeByDefault }) {
  const findings = [];
  return {
    findings,
    async check(page, state, { axe = axeByDefault } = {}) {
      const where = `${windowName} ${size} ${theme} ${state}`;
      for (const found of await clippedTexts(page)) findings.push(`${where}: ${found}`);
      if (axe) for (const found of await axeFindings(page)) findings.push(`${where}: ${found}`);
      if (SHOTS) {
        await mkdir(SHOTS, { recursive: true });
        await page.screenshot({ path: join(SHOTS, `${windowName}-${size}-${theme}-${state}.png`) });
      }
    },
  };
}

// ---- The main window ------------------------------------------------------------------------

const NOW = Date.now();
const minutesAgo = (minutes) => new Date(NOW - minutes * 60_000).toISOString();
const HISTORY = [
  {
    id: 'r-long',
    text: 'Send the quarterly report to Dana before Friday, and ask whether the Leipzig office needs the revised figures for the board meeting as well.',
    duration: '0:12',
    durationSeconds: 12,
    words: 26,
    createdAt: minutesAgo(4),
    status: 'success',
  },
  { id: 'r-failed', text: '', duration: '0:03', durationSeconds: 3, words: 0, createdAt: minutesAgo(9), status: 'failed', error: 'Microphone stopped responding. Check the device and try again.' },
  { id: 'r-cancelled', text: '', duration: '0:02', durationSeconds: 2, words: 0, createdAt: minutesAgo(12), status: 'cancelled', dismissed: true },
  { id: 'r-dismissed', text: 'Water the plants', duration: '0:02', durationSeconds: 2, words: 3, createdAt: minutesAgo(30), status: 'success', dismissed: true },
  { id: 'r-yesterday', text: 'Book the train to Leipzig', duration: '0:04', durationSeconds: 4, words: 5, createdAt: minutesAgo(26 * 60), status: 'success' },
];

// Long values a person may have chosen: saved selections the fallback lists lack, a language
// with a long name.
const MAIN_SETTINGS = {
  onboardingCompleted: true,
  transcriptions: HISTORY,
  model: 'distil-whisper-large-v3-en',
  language: 'Haitian Creole',
  groqEnhancementModel: 'meta-llama/llama-4-maverick-17b-128e-instruct',
};

async function openMain(viewport, theme, { settings = MAIN_SETTINGS, policyDocument = { schemaVersion: 1 }, refusals = {} } = {}) {
  const context = await browser.newContext({ viewport, locale: 'en-US', permissions: ['clipboard-read', 'clipboard-write'] });
  const outside = await guardLoopback(context);
  await context.route(
    (url) => url.hostname === VIDEO_HOST,
    (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<body style="margin:0;background:#222"></body>' }),
  );
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.addInitScript(
    ({ groqUrl, geminiUrl }) => {
      if (window === window.top) window.__QUILLO_SERVICE_ADDRESSES__ = Object.freeze({ groq: groqUrl, gemini: geminiUrl });
    },
    { groqUrl: groq.url, geminiUrl: closedAddress },
  );
  await page.addInitScript(fakeBridge({ answers: mainWindowAnswers(policyDocument), refusals, protectedKeys: {} }));
  await page.addInitScript(
    ({ settings, theme }) => {
      if (window !== window.top || sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('quillo-store', JSON.stringify({ state: { ...settings, themeMode: theme }, version: 0 }));
    },
    { settings, theme },
  );
  await page.goto(`${site.origin}/index.html`);
  const done = async () => {
    assert.deepEqual(outside, [], 'no request leaves loopback');
    assert.deepEqual(problems, []);
    await context.close();
  };
  return { page, done };
}

const sidebar = (page) => page.getByRole('navigation', { name: 'Main navigation' });
const narrow = (page) => page.viewportSize().width <= 768;

// The tab, through the drawer in the narrow layout, once the drawer has slid away.
async function openTab(page, name) {
  if (narrow(page)) await page.getByRole('button', { name: 'Open Navigation Menu' }).click();
  await sidebar(page).getByRole('button', { name: new RegExp(`^${name}`) }).click();
  await page.getByTestId('drawer-layer').waitFor({ state: 'detached' });
  await page.waitForFunction(() => innerWidth > 768 || getComputedStyle(document.querySelector('.main-sidebar')).visibility === 'hidden');
}

async function walkMainShell(page, walk) {
  await page.getByRole('region', { name: 'Today' }).waitFor();
  await page.getByText('Backend initializing...').waitFor({ state: 'detached' });
  // The narrow layout's header shows here.
  await walk.check(page, 'home', { axe: true });
  const row = page.locator('[data-record-id="r-failed"]');
  await row.hover();
  await row.getByRole('button', { name: 'More actions' }).click();
  await walk.check(page, 'home-row-menu');
  await page.getByRole('heading', { name: 'Today' }).click();
  await page.getByPlaceholder('Search transcriptions...').fill('quarterly figures for the board in Leipzig');
  await page.getByRole('heading', { name: 'No matches found' }).waitFor();
  await walk.check(page, 'home-no-match');
  await page.getByPlaceholder('Search transcriptions...').fill('');

  if (narrow(page)) {
    await page.getByRole('button', { name: 'Open Navigation Menu' }).click();
    await page.waitForFunction(() => document.querySelector('.main-sidebar').getBoundingClientRect().left === 0);
    await walk.check(page, 'drawer', { axe: true });
    await page.getByRole('button', { name: 'Close Navigation Menu' }).click();
    await page.getByTestId('drawer-layer').waitFor({ state: 'detached' });
  }

  await openTab(page, 'Shortcuts');
  const history = page.getByRole('button', { name: 'Open history shortcut' });
  await history.click();
  await page.keyboard.press('Alt+KeyJ');
  await page.locator('[data-shortcut-row="history"]').getByRole('alert').waitFor();
  await page.getByRole('button', { name: 'Open polish menu shortcut' }).click();
  await walk.check(page, 'shortcuts');
  await page.getByRole('heading', { name: 'Shortcuts' }).click();

  await openTab(page, 'Transforms');
  const form = page.getByRole('group', { name: 'New transform' });
  await form.getByLabel('Transform name').fill('Meeting minutes for the weekly planning call');
  await form.getByLabel('Short description').fill('Turn a rambling dictation into numbered decisions, owners and due dates.');
  await form.getByLabel('Prompt').fill('Rewrite the transcript as meeting minutes.');
  await walk.check(page, 'transforms-create-form');
  await form.getByRole('button', { name: 'Create' }).click();
  await page.getByRole('button', { name: 'Edit' }).click();
  await page.getByRole('group', { name: 'Edited transform' }).waitFor();
  await walk.check(page, 'transforms-edit-form');
  await page.getByRole('combobox', { name: 'Enhancement provider' }).selectOption('gemini');
  await page.getByText(/add a Gemini API key to fetch models/).waitFor();
  await walk.check(page, 'transforms-gemini');

  await openTab(page, 'Settings');
  await page.getByLabel('Groq API Key').fill('gsk_notTheKeyTheServiceKnows42');
  await page.getByRole('button', { name: 'Test & Save' }).first().click();
  await page.getByText('Invalid API Key').waitFor();
  await page.getByLabel('Gemini API Key').fill('AIzaLayoutWalkGeminiKey');
  await page.getByRole('button', { name: 'Test & Save' }).nth(1).click();
  await page.getByText(/^Could not connect to Gemini at/).waitFor();
  await walk.check(page, 'settings-key-messages');
  await page.getByRole('button', { name: 'Reset App' }).click();
  await page.getByRole('alertdialog').waitFor();
  await walk.check(page, 'settings-reset-dialog');
  await page.getByRole('alertdialog').getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('button', { name: 'Delete All' }).click();
  await walk.check(page, 'settings-clear-dialog');
  await page.getByRole('alertdialog').getByRole('button', { name: 'Cancel' }).click();

  await openTab(page, 'Help');
  await walk.check(page, 'help');
}

async function walkOnboarding(page, walk) {
  await page.getByRole('heading', { name: 'Personalize your Quillo' }).waitFor();
  await page.getByRole('button', { name: 'What is this?' }).click();
  await page.locator('#onboarding-api-key').fill('gsk_notTheKeyTheServiceKnows42');
  await page.getByRole('button', { name: 'Test Key' }).click();
  await page.getByText('Invalid API key. Please check your key and try again.').waitFor();
  await walk.check(page, 'onboarding-step1');
  await page.getByRole('button', { name: 'Watch Video' }).click();
  await page.getByRole('link', { name: 'Open video in browser' }).waitFor();
  await walk.check(page, 'onboarding-video');
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 5);
  await page.getByRole('link', { name: 'Open video in browser' }).waitFor({ state: 'detached' });
  await page.locator('#onboarding-api-key').fill(GROQ_KEY);
  await page.getByRole('button', { name: 'Next Step →' }).click();
  await page.getByText('Microphone permission needed').waitFor();
  await page.getByLabel('Test area').fill('Testing the microphone with a sentence long enough to wrap inside the test area.');
  await walk.check(page, 'onboarding-step2');
}

for (const [size, viewport] of MAIN_SIZES) {
  for (const theme of THEMES) {
    test(`main window ${size} ${theme}: nothing cut, contrast and axe findings on every page`, async () => {
      const walk = walker('main', size, theme, { axeByDefault: size === MAIN_SIZES[0][0] });
      const shell = await openMain(viewport, theme, { refusals: { set_history_shortcut: 'Alt + J: the key is held by another program' } });
      await walkMainShell(shell.page, walk);
      await shell.done();

      const first = await openMain(viewport, theme, { settings: {}, refusals: { prepare_native_audio: 'No input device is available' } });
      await walkOnboarding(first.page, walk);
      await first.done();

      const maintenance = await openMain(viewport, theme, {
        policyDocument: { schemaVersion: 1, maintenance: { enabled: true, title: 'Quillo is moving to new servers', message: 'Dictation is paused while we move. It will be back within the hour; your history and notes stay on this computer.' } },
      });
      await maintenance.page.locator('.remote-blocked-title').waitFor();
      await walk.check(maintenance.page, 'maintenance');
      await maintenance.done();

      const update = await openMain(viewport, theme, {
        policyDocument: {
          schemaVersion: 1,
          updatePolicy: { windows: { blockedBuilds: [104], storeUrl: 'https://quillo.app/download', title: 'This version of Quillo needs an update', message: 'A fix for how recordings are stored is in the new version. Update to keep dictating.' } },
        },
      });
      await update.page.getByRole('button', { name: 'Update Now' }).waitFor();
      await walk.check(update.page, 'update-required');
      await update.done();

      assert.deepEqual(walk.findings, []);
    });
  }
}

// ---- The notes window ------------------------------------------------------------------------

// The notes window's minimum size, as the window definitions give it (start-up and re-created).
const NOTES_MINIMUM = { width: 640, height: 480 };
const NOTES_SIZES = [
  ['780x580', { width: 780, height: 580 }],
  [`${NOTES_MINIMUM.width}x${NOTES_MINIMUM.height}`, NOTES_MINIMUM],
];

const storeNote = (id, fields) => ({ id, markdown: `body of ${id}`, createdAt: NOW - 3_600_000, updatedAt: NOW - 60_000, ...fields });
const NOTES = [
  storeNote('plan', {
    title: 'Quarterly planning with the Leipzig and Rotterdam offices',
    markdown:
      '# Plan for the quarter\n\nSend the quarterly report to Dana before Friday, and ask whether the revised figures reach the board.\n\n- [ ] Book the train to Leipzig\n- [x] Water the plants\n\n> Keep the minutes short.',
    pinnedAt: NOW - 120_000,
  }),
  storeNote('child', { parentId: 'plan', title: 'Decisions of the weekly planning call and who follows up on each' }),
  storeNote('plain', { markdown: 'A note without a title whose first line is long enough to be cut in the tree' }),
];
const NOTES_SETTINGS = {
  groqEnhancementModel: 'meta-llama/llama-4-maverick-17b-128e-instruct',
  enhancementTransforms: [
    { id: 'polish', name: 'Polish', description: 'Remove hesitation and make dictated speech smooth and refined.', mode: 'polish', builtin: true, showInOverlayMenu: true },
    { id: 'minutes', name: 'Meeting minutes for the weekly planning call', description: 'Numbered decisions, owners and dates.', mode: 'custom', builtin: false, prompt: 'Rewrite as minutes.', showInOverlayMenu: true },
  ],
};
// Where the program's files lie on a person's machine, at their full length.
const MCP_INFO = (port, host) => ({
  httpUrl: `http://127.0.0.1:${port}/mcp`,
  httpPort: port,
  stdioCommand: '/home/dana/.local/share/quillo/binaries/quillo-notes-mcp-server',
  stdioArgs: ['serve', '--stdio'],
  notesPath: '/home/dana/.local/share/Quillo/notes.json',
  readWriteEnabled: false,
  host,
});

async function openNotes(viewport, theme, { notes = NOTES, info }) {
  const context = await browser.newContext({ viewport, locale: 'en-US' });
  const outside = await guardLoopback(context);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.addInitScript(
    ({ groqUrl }) => {
      if (window === window.top) window.__QUILLO_SERVICE_ADDRESSES__ = Object.freeze({ groq: groqUrl });
    },
    { groqUrl: groq.url },
  );
  await page.addInitScript(
    fakeBridge({
      windowLabel: 'notes',
      answers: {
        quillo_notes_revision: { revision: 'r1' },
        quillo_notes_list: { notes, nextCursor: null, schemaVersion: 2 },
        quillo_notes_mcp_info: (_args, data) => structuredClone(data),
        quillo_notes_set_mcp_read_write: (args, data) => {
          data.readWriteEnabled = args.enabled;
          return { readWriteEnabled: args.enabled, httpPort: data.httpPort };
        },
        quillo_notes_set_mcp_port: (args, data) => {
          data.httpPort = args.port;
          data.httpUrl = `http://127.0.0.1:${args.port}/mcp`;
          return { readWriteEnabled: data.readWriteEnabled, httpPort: args.port };
        },
      },
      protectedKeys: { apiKey: 'gsk_notTheKeyTheServiceKnows42' },
      data: info,
    }),
  );
  await page.addInitScript(
    ({ settings, theme }) => {
      if (window !== window.top || sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('quillo-store', JSON.stringify({ state: { ...settings, themeMode: theme }, version: 0 }));
    },
    { settings: NOTES_SETTINGS, theme },
  );
  await page.goto(`${site.origin}/notes.html`);
  const done = async () => {
    assert.deepEqual(outside, [], 'no request leaves loopback');
    assert.deepEqual(problems, []);
    await context.close();
  };
  return { page, done };
}

async function walkNotes(page, walk) {
  await page.locator('.notes-row[data-note-id="plain"]').waitFor();
  await page.locator('.notes-row[data-note-id="plan"]').click();
  await page.locator('.editor-body').waitFor();
  await walk.check(page, 'note');
  await page.getByRole('button', { name: 'Toggle transforms' }).click();
  await page.locator('.transforms-input').fill('Shorten it to three sentences and keep the dates');
  await page.locator('.transforms-input').press('Enter');
  await page.locator('.transforms-status.is-error').waitFor();
  await walk.check(page, 'transforms');
  await page.getByRole('button', { name: 'Toggle formatting' }).click();
  await walk.check(page, 'formatting');
  await page.getByRole('button', { name: 'Version history' }).click();
  await walk.check(page, 'versions');
  await page.getByRole('dialog', { name: 'Versions' }).getByRole('button', { name: 'Close' }).click();
  await page.getByRole('button', { name: 'Export' }).click();
  await walk.check(page, 'export-menu');
  await page.getByRole('button', { name: 'Export' }).click();
  await page.getByRole('button', { name: 'Delete note' }).click();
  await walk.check(page, 'delete-dialog');
  await page.getByRole('button', { name: 'Cancel' }).click();
  await page.locator('input[type="file"]').setInputFiles([
    { name: 'first.md', mimeType: 'text/markdown', buffer: Buffer.from('# Imported from a file\n\nWith a body.') },
    { name: 'second.md', mimeType: 'text/markdown', buffer: Buffer.from('# Another one') },
  ]);
  await page.getByRole('status').filter({ hasText: 'Imported 2 notes' }).waitFor();
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(['# dropped'], 'dropped.md', { type: 'text/markdown' }));
    document.getElementById('notes-root').firstElementChild.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer }));
  });
  await page.getByText('Drop notes to import').waitFor();
  await walk.check(page, 'importing');
  await page.evaluate(() => document.getElementById('notes-root').firstElementChild.dispatchEvent(new DragEvent('dragleave', { bubbles: true, relatedTarget: null })));
  await page.getByPlaceholder('Search notes...').fill('nothing is called like this');
  await page.getByText('No results').waitFor();
  await page.getByRole('button', { name: 'Collapse Notes' }).click();
  await walk.check(page, 'collapsed-no-results');
  await page.getByRole('button', { name: 'Collapse Notes' }).click();
}

async function walkIntegrations(page, walk, state) {
  await page.getByRole('button', { name: 'Open integrations' }).click();
  await page.locator('[data-status]:not([data-status="checking"])').waitFor();
  const ids = await page.$$eval('[data-client-id]', (buttons) => buttons.map((button) => button.dataset.clientId));
  for (const id of ids) {
    await page.click(`[data-client-id="${id}"]`);
    // Contrast does not change from one client to the next: axe looks at the first.
    await walk.check(page, `integrations-${state}-${id}`, id === ids[0] ? {} : { axe: false });
  }
  await page.getByRole('button', { name: 'Close integrations' }).click();
}

for (const [size, viewport] of NOTES_SIZES) {
  for (const theme of THEMES) {
    test(`notes window ${size} ${theme}: nothing cut, contrast and axe findings in every panel`, async () => {
      const walk = walker('notes', size, theme, { axeByDefault: size === NOTES_SIZES[0][0] });
      const port = Number(new URL(closedAddress).port);
      const empty = await openNotes(viewport, theme, { notes: [], info: MCP_INFO(port, { state: 'listening', port, instance: 'run-1' }) });
      await empty.page.getByText('No notes yet').waitFor();
      await walk.check(empty.page, 'empty');
      await empty.done();

      const filled = await openNotes(viewport, theme, { info: MCP_INFO(port, { state: 'listening', port, instance: 'run-1' }) });
      await walkNotes(filled.page, walk);
      await walkIntegrations(filled.page, walk, 'offline');
      await filled.done();

      const held = await openNotes(viewport, theme, {
        info: MCP_INFO(47843, { state: 'port-held', port: 47843, instance: 'run-1', error: 'Address already in use' }),
      });
      await held.page.locator('.notes-row').first().waitFor();
      await held.page.getByRole('button', { name: 'Open integrations' }).click();
      await held.page.getByRole('button', { name: 'Read-only' }).click();
      await held.page.locator('#mcp-http-port').fill('47900');
      await held.page.getByRole('button', { name: 'Save port' }).click();
      await held.page.getByText('Saved. Restart Quillo for the HTTP server to bind to this port.').waitFor();
      await walk.check(held.page, 'integrations-port-held');
      await held.done();

      assert.deepEqual(walk.findings, []);
    });
  }
}
