// The main window walked at its default 920 x 620 and at 700 x 620 (the narrow layout), in both
// themes, page by page (layout-walk.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { guardLoopback } from './harness.mjs';
import { fakeBridge, mainWindowAnswers } from './fake-bridge.mjs';
import { bed, closer, GROQ_KEY, minutesAgo, THEMES, useWalkBed, VIDEO_HOST, walker } from './layout-walk.mjs';

useWalkBed();

const MAIN_SIZES = [
  ['920x620', { width: 920, height: 620 }],
  ['700x620', { width: 700, height: 620 }],
];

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
  const context = await bed.browser.newContext({ viewport, locale: 'en-US', permissions: ['clipboard-read', 'clipboard-write'] });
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
    { groqUrl: bed.groq.url, geminiUrl: bed.closedAddress },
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
  await page.goto(`${bed.site.origin}/index.html`);
  return { page, done: closer(context, outside, problems) };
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
