// The built main page in Chromium under the program's own content security policy, with an init
// script standing in for the native commands only (their answers and refusals in the native
// side's words). Real IndexedDB, clipboard, downloads, a fixed clock and time zone. Every request
// that leaves loopback is aborted and fails the test. Screenshots go to QUILLO_SHOTS_DIR when set;
// the boxes the whole-program scenario clicks are checked against tests/e2e/main-window-boxes.json.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { guardLoopback, launchBrowser, programPolicy, serveDist } from './harness.mjs';
import { fakeBridge, mainWindowAnswers } from './fake-bridge.mjs';
import { nativeShortcutRefusal } from '../shared/testing/nativeShortcutRules.mjs';

const SHOTS = process.env.QUILLO_SHOTS_DIR;
const BOXES_FILE = join(import.meta.dirname, '..', '..', 'tests', 'e2e', 'main-window-boxes.json');
const WIDE = { width: 920, height: 620 };
const NARROW = { width: 700, height: 620 };
// Wednesday 2026-03-11, 10:30 in Berlin.
const NOW = new Date('2026-03-11T09:30:00Z');
const AUDIO_BASE64 = Buffer.from('RIFF----WAVEfmt quillo test audio').toString('base64');

let site;
let browser;

before(async () => {
  site = await serveDist(undefined, { policy: await programPolicy() });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
});

// The desktop bridge: native commands answered as the program does, shortcuts checked by the
// native side's rules, events from the native side delivered on demand.
function mainBridge({ policyDocument, saveAnswer }) {
  const answers = mainWindowAnswers(policyDocument);
  const refusals = { 'plugin:fs|write_file': 'Command plugin:fs|write_file not allowed by ACL' };
  if (saveAnswer === 'fail') refusals['plugin:dialog|save'] = 'The dialog could not be opened';
  else answers['plugin:dialog|save'] = saveAnswer;
  return fakeBridge({
    answers,
    refusals,
    otherCommands: (command, args) => {
      const refusal = /^set_.*_shortcut$/.test(command) && window.__nativeShortcutRefusal(command, args.hotkey);
      if (refusal) throw refusal;
      return null;
    },
  });
}

function record(id, minutesAgo, fields = {}) {
  return {
    id,
    text: '',
    duration: '0:05',
    durationSeconds: 5,
    words: 0,
    createdAt: new Date(NOW.getTime() - minutesAgo * 60_000).toISOString(),
    status: 'success',
    ...fields,
  };
}

// Today 10:25 and 00:05, yesterday 23:59, two days ago, and tomorrow (Berlin time).
const HISTORY = [
  record('r-future', -24 * 60, { text: 'Written tomorrow', words: 2 }),
  record('r-today', 5, { text: 'Send the quarterly report to Dana before Friday.', words: 8 }),
  record('r-cancelled', 6, { status: 'cancelled', dismissed: true, audioBase64: AUDIO_BASE64, audioMimeType: 'audio/wav' }),
  record('r-failed', 7, { status: 'failed', error: 'Microphone stopped responding. Check the device and try again.' }),
  record('r-midnight', 625, { text: 'Water the plants', words: 3 }),
  record('r-yesterday', 631, { text: 'Book the train to Leipzig', words: 5 }),
  record('r-old', 2 * 24 * 60 + 640, { text: 'An older note about the garden', words: 6 }),
];

async function openMain({ viewport = WIDE, settings = {}, storage = {}, policyDocument = { schemaVersion: 1 }, saveAnswer = null, clock = true } = {}) {
  const context = await browser.newContext({
    viewport,
    timezoneId: 'Europe/Berlin',
    locale: 'en-US',
    acceptDownloads: true,
    permissions: ['clipboard-read', 'clipboard-write'],
  });
  const outside = await guardLoopback(context);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  if (clock) await page.clock.install({ time: NOW });
  await page.addInitScript({ content: `window.__nativeShortcutRefusal = ${nativeShortcutRefusal.toString()};` });
  await page.addInitScript(mainBridge({ policyDocument, saveAnswer }));
  await page.addInitScript(
    ({ settings, storage }) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      if (Object.keys(settings).length) localStorage.setItem('quillo-store', JSON.stringify({ state: settings, version: 0 }));
      for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    },
    { settings, storage },
  );
  await page.goto(`${site.origin}/index.html`);
  const done = async () => {
    assert.deepEqual(outside, [], 'no request leaves loopback');
    assert.deepEqual(problems, []);
    await context.close();
  };
  return { page, context, done };
}

async function shot(page, name) {
  if (!SHOTS) return;
  await mkdir(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

const bridgeRecord = (page) => page.evaluate(() => window.__bridgeRecord);
const sidebar = (page) => page.getByRole('navigation', { name: 'Main navigation' });

test('first start on empty storage: the pushes in their order, every switch written as "true", the shell on home', async () => {
  // Past the first run's onboarding (which fills the window until then), nothing else stored.
  const { page, done } = await openMain({ settings: { onboardingCompleted: true } });
  await sidebar(page).waitFor();
  await page.waitForFunction(() => window.__bridgeRecord.sequence.includes('set_recent_transcription'));
  await page.getByText('Backend initializing...').waitFor({ state: 'detached' });
  const { sequence, invoked, emitted } = await bridgeRecord(page);
  const startup = [
    'get_local_version_info',
    'check_accessibility_permission',
    'set_launch_at_login',
    'set_toggle_shortcut',
    'set_hold_record_shortcut',
    'set_notes_shortcut',
    'set_history_shortcut',
    'set_polish_shortcut',
    'set_paste_recent_shortcut',
    'set_hide_for_hour_shortcut',
    'emit overlay:placement-changed',
    'show_overlay',
    'set_main_taskbar_visibility',
    'set_recent_transcription',
  ];
  assert.deepEqual(
    sequence.filter((name, index) => startup.includes(name) && sequence.indexOf(name) === index),
    startup,
  );
  assert.ok(!sequence.includes('set_input_device'), 'no microphone stored, none pushed');
  assert.deepEqual(invoked.find((call) => call.command === 'set_launch_at_login').args, { enabled: true });
  assert.deepEqual(invoked.find((call) => call.command === 'set_main_taskbar_visibility').args, { show: true });
  assert.deepEqual(emitted.find((entry) => entry.event === 'overlay:placement-changed').payload, { placement: 'bottom-center' });
  const stored = await page.evaluate(() =>
    ['quillo_launch_at_login', 'quillo_show_overlay_bar', 'quillo_show_in_dock', 'quillo_dictation_sounds', 'quillo_mute_music', 'quillo_desktop_notifications', 'quillo_show_badge_in_menu'].map((key) => localStorage.getItem(key)),
  );
  assert.deepEqual(stored, Array(7).fill('true'));
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  assert.equal(await page.getByRole('heading', { name: 'No transcriptions yet' }).count(), 1);
  assert.equal(await page.getByPlaceholder('Search transcriptions...').count(), 0);
  assert.equal(await page.getByLabel('Statistics').count(), 0);
  // The badge switch is on: the Settings entry carries "1".
  assert.equal(await sidebar(page).getByRole('button', { name: /Settings/ }).textContent(), 'Settings1');
  await done();
});

test('history: day groups and clock times in the local zone, statistics over the whole history, search, rows and their menus', async () => {
  const { page, done } = await openMain({ settings: { onboardingCompleted: true, transcriptions: HISTORY }, saveAnswer: '/home/user/recording.wav' });
  await page.getByRole('region', { name: 'Today' }).waitFor();
  const groups = await page.locator('section[aria-label]').evaluateAll((sections) =>
    sections.map((section) => [section.getAttribute('aria-label'), [...section.querySelectorAll('[data-record-id]')].map((row) => row.dataset.recordId)]),
  );
  assert.deepEqual(groups, [
    ['Today', ['r-today', 'r-cancelled', 'r-failed', 'r-midnight']],
    ['Yesterday', ['r-yesterday']],
    ['Earlier', ['r-future', 'r-old']],
  ]);
  const time = (id) => page.locator(`[data-record-id="${id}"] .tabular-nums`).textContent();
  assert.equal(await time('r-today'), '10:25 AM');
  assert.equal(await time('r-midnight'), '12:05 AM');
  assert.equal(await time('r-yesterday'), '11:59 PM');
  // 24 words over five successful records of 5 s each: 24 / (25 / 60) = 58 wpm; today and yesterday.
  assert.deepEqual(await page.getByLabel('Statistics').locator('.history-stat').allInnerTexts(), ['24\nTOTAL WORDS', '58\nWPM', '2\nDAY STREAK']);
  assert.equal(await page.locator('[data-record-id="r-failed"]').innerText().then((text) => text.split('\n')[0]), 'Microphone stopped responding. Check the device and try again.');
  assert.match(await page.locator('[data-record-id="r-cancelled"]').innerText(), /Transcript cancelled\s*Recover/);
  await shot(page, 'home-920x620-light');

  // The cancelled, dismissed record's menu: "Recover transcription" twice, in second and fourth place.
  await page.locator('[data-record-id="r-cancelled"]').hover();
  await page.locator('[data-record-id="r-cancelled"]').getByRole('button', { name: 'More actions' }).click();
  const menu = page.getByRole('menu');
  assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), ['Recover transcription', 'Download Audio', 'Recover transcription', 'Delete record']);
  await shot(page, 'home-row-menu-920x620');
  // A press inside the menu keeps it; a press elsewhere closes it.
  await menu.getByRole('separator').click({ force: true });
  assert.equal(await menu.count(), 1);
  await page.getByRole('heading', { name: 'Today' }).click();
  assert.equal(await page.getByRole('menu').count(), 0);

  // Download Audio: the file write is refused here, so the page's own download comes, under its name.
  const download = page.waitForEvent('download');
  await page.locator('[data-record-id="r-cancelled"]').getByRole('button', { name: 'More actions' }).click();
  await page.getByRole('menuitem', { name: 'Download Audio' }).click();
  assert.equal((await download).suggestedFilename(), 'quillo-recording-r-cancelled.wav');
  const save = (await bridgeRecord(page)).invoked.find((call) => call.command === 'plugin:dialog|save');
  assert.deepEqual(save.args, { defaultPath: 'quillo-recording-r-cancelled.wav', filters: [{ name: 'Audio File', extensions: ['wav'] }] });

  // Search: the query as typed in the empty state; statistics stay those of the whole history.
  const search = page.getByPlaceholder('Search transcriptions...');
  await search.fill('  TRAIN ');
  assert.deepEqual(await page.locator('[data-record-id]').evaluateAll((rows) => rows.map((row) => row.dataset.recordId)), ['r-yesterday']);
  await search.fill('zebra ');
  assert.equal(await page.getByRole('heading', { name: 'No matches found' }).count(), 1);
  assert.equal(await page.getByText('No records match "zebra "').count(), 1);
  assert.match(await page.getByLabel('Statistics').innerText(), /^24/);
  // The search text outlives a change of tab.
  await sidebar(page).getByRole('button', { name: 'Help' }).click();
  await sidebar(page).getByRole('button', { name: 'Home' }).click();
  assert.equal(await search.inputValue(), 'zebra ');
  await search.fill('');
  await done();
});

test('copying row A and then row B one second later: B loses "Copied!" one second after that (A\'s timer)', async () => {
  const { page, done } = await openMain({ settings: { onboardingCompleted: true, transcriptions: HISTORY } });
  // From here on the page's timers run only when the test says so.
  await page.clock.pauseAt(new Date(NOW.getTime() + 60_000));
  const copyButton = (id) => page.locator(`[data-record-id="${id}"]`).getByRole('button', { name: /Copy text to clipboard|Copied!/ });
  await page.locator('[data-record-id="r-today"]').click();
  assert.equal(await copyButton('r-today').textContent(), 'Copied!');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Send the quarterly report to Dana before Friday.');
  await page.clock.runFor(1000);
  await page.locator('[data-record-id="r-midnight"]').hover();
  await copyButton('r-midnight').click();
  assert.equal(await copyButton('r-midnight').textContent(), 'Copied!');
  assert.equal(await copyButton('r-today').textContent(), '');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Water the plants');
  await page.clock.runFor(1000);
  await page.getByText('Copied!').waitFor({ state: 'detached' });
  // A dismissed or failed row does not copy when pressed.
  await page.locator('[data-record-id="r-failed"]').click();
  assert.equal(await page.getByText('Copied!').count(), 0);
  await done();
});

test('"Delete record" removes the row and its saved recording; "Retry transcription" is there for a failed row', async () => {
  const { page, done } = await openMain({ settings: { onboardingCompleted: true, transcriptions: HISTORY } });
  await page.locator('[data-record-id="r-failed"]').waitFor();
  await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('quillo-audio', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('recordings', { keyPath: 'id' });
        open.onsuccess = () => {
          const transaction = open.result.transaction('recordings', 'readwrite');
          transaction.objectStore('recordings').put({ id: 'r-failed', base64: 'AAAA', mimeType: 'audio/wav' });
          transaction.oncomplete = () => {
            open.result.close();
            resolve();
          };
          transaction.onerror = () => reject(transaction.error);
        };
      }),
  );
  await page.locator('[data-record-id="r-failed"]').hover();
  await page.locator('[data-record-id="r-failed"]').getByRole('button', { name: 'More actions' }).click();
  assert.deepEqual(await page.getByRole('menuitem').allTextContents(), ['Retry transcription', 'Download Audio', 'Dismiss transcription', 'Delete record']);
  await page.getByRole('menuitem', { name: 'Delete record' }).click();
  await page.locator('[data-record-id="r-failed"]').waitFor({ state: 'detached' });
  const kept = await page.waitForFunction(
    () =>
      new Promise((resolve) => {
        const open = indexedDB.open('quillo-audio', 1);
        open.onsuccess = () => {
          const get = open.result.transaction('recordings').objectStore('recordings').get('r-failed');
          get.onsuccess = () => {
            open.result.close();
            resolve(get.result === undefined);
          };
        };
      }),
  );
  assert.equal(await kept.jsonValue(), true);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quillo-store')).state.transcriptions.map((entry) => entry.id));
  assert.ok(!stored.includes('r-failed'));
  await done();
});

test('shortcuts: capture through the shared picker; a refused change shows the native sentence and the record in force', async () => {
  const { page, done } = await openMain({ settings: { onboardingCompleted: true } });
  await sidebar(page).getByRole('button', { name: 'Shortcuts' }).click();
  const polish = page.getByRole('button', { name: 'Open polish menu shortcut' });
  assert.equal(await polish.textContent(), 'Alt + P');
  await polish.click();
  assert.equal(await polish.textContent(), 'Press keys');
  await page.keyboard.press('Control');
  assert.equal(await polish.textContent(), 'Press keys', 'a modifier alone leaves the row capturing');
  await page.keyboard.press('Control+Shift+K');
  assert.equal(await polish.textContent(), 'Ctrl + Shift + K');

  const toggle = page.getByRole('button', { name: 'Dictation toggle shortcut' });
  await toggle.click();
  await page.keyboard.press('k');
  assert.equal(await toggle.textContent(), 'Press keys', 'a bare letter does nothing on the toggle');
  await page.keyboard.press('F5');
  const row = page.locator('[data-shortcut-row="dictation"]');
  await row.getByRole('alert').waitFor();
  assert.equal(await row.getByRole('alert').textContent(), 'Choose at least one modifier key.');
  assert.equal(await toggle.textContent(), 'Alt + X');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quillo-store')).state.hotkey.label);
  assert.equal(stored, 'Alt + X');
  await shot(page, 'shortcuts-refused-920x620');

  // Escape alone is taken by hold-to-record only; a click elsewhere ends a capture unchanged.
  const hold = page.getByRole('button', { name: 'Hold to record shortcut' });
  await hold.click();
  await page.keyboard.press('Escape');
  assert.equal(await hold.textContent(), 'Escape');
  const history = page.getByRole('button', { name: 'Open history shortcut' });
  await history.click();
  await page.getByRole('heading', { name: 'Shortcuts' }).click();
  assert.equal(await history.textContent(), 'Alt + H');
  await page.keyboard.press('Alt+KeyJ');
  assert.equal(await history.textContent(), 'Alt + H');

  // The help text follows the labels.
  await sidebar(page).getByRole('button', { name: 'Help' }).click();
  assert.equal(await page.getByRole('region', { name: 'How Quillo Works' }).locator('code').allTextContents().then((codes) => codes.join('|')), 'Alt + X|Alt + X|Escape|Ctrl + Shift + K|Alt + V|Alt + N');
  await done();
});

test('help: Copy puts the support address on the clipboard for 2 s; outside links go through the opener', async () => {
  const { page, done } = await openMain({ settings: { onboardingCompleted: true } });
  await sidebar(page).getByRole('button', { name: 'Help' }).click();
  await page.clock.pauseAt(new Date(NOW.getTime() + 60_000));
  const copy = page.getByRole('button', { name: 'Copy', exact: true });
  await copy.click();
  await page.getByRole('button', { name: 'Copied!' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'support@quillo.app');
  await page.clock.runFor(1999);
  assert.equal(await page.getByRole('button', { name: 'Copied!' }).count(), 1);
  await page.clock.runFor(1);
  await copy.waitFor();
  await page.getByRole('link', { name: 'Configure Groq Keys' }).click();
  await page.getByRole('link', { name: 'support@quillo.app' }).click();
  await page.getByRole('button', { name: 'GitHub' }).click();
  const opened = (await bridgeRecord(page)).invoked.filter((call) => call.command === 'plugin:shell|open').map((call) => call.args.path);
  assert.deepEqual(opened, ['https://console.groq.com/keys', 'mailto:support@quillo.app', 'https://github.com/quillo-app']);
  assert.equal(new URL(page.url()).pathname, '/index.html', 'the window stays on its page');
  await done();
});

test('narrow layout: the header at 700 px, the drawer slides in and closes when the layout turns wide; the window buttons', async () => {
  const { page, done } = await openMain({ viewport: NARROW, settings: { onboardingCompleted: true } });
  const header = page.getByRole('button', { name: 'Open Navigation Menu' });
  await header.waitFor();
  assert.equal(await sidebar(page).isVisible(), false);
  await header.click();
  await page.getByTestId('drawer-layer').waitFor();
  await page.waitForFunction(() => document.querySelector('.main-sidebar').getBoundingClientRect().left === 0);
  assert.equal(await sidebar(page).evaluate((nav) => nav.getBoundingClientRect().width), 280);
  await shot(page, 'drawer-700x620');
  await sidebar(page).getByRole('button', { name: /Settings/ }).click();
  assert.equal(await page.getByTestId('drawer-layer').count(), 0);
  assert.match(await page.locator('.main-narrow-header').innerText(), /Quillo\s*1/);
  await header.click();
  await page.setViewportSize(WIDE);
  await page.getByTestId('drawer-layer').waitFor({ state: 'detached' });
  assert.equal(await header.isVisible(), false);
  assert.equal(await sidebar(page).evaluate((nav) => nav.getBoundingClientRect().width), 190);
  // A 770-pixel window keeps the wide layout.
  await page.setViewportSize({ width: 770, height: 620 });
  assert.equal(await header.isVisible(), false);

  await page.getByRole('button', { name: 'Maximize' }).click();
  await page.getByRole('button', { name: 'Restore' }).waitFor();
  await page.getByRole('button', { name: 'Close' }).click();
  const windowCalls = (await bridgeRecord(page)).invoked.map((call) => call.command).filter((command) => command.startsWith('plugin:window|'));
  assert.deepEqual([...new Set(windowCalls)], ['plugin:window|is_maximized', 'plugin:window|maximize', 'plugin:window|hide']);
  // The drag region: the bar, its logo and the empty stretch; not the name or the buttons.
  const marked = await page.locator('[data-quillo-drag-region]').evaluateAll((elements) => elements.map((element) => element.dataset.testid ?? element.tagName));
  assert.deepEqual(marked, ['HEADER', 'title-logo', 'title-stretch']);
  await done();
});

test('each page in both layouts and themes, the blocked screen, and the boxes the whole-program scenario presses', async () => {
  const boxes = {};
  for (const [size, viewport] of [['920x620', WIDE], ['700x620', NARROW]]) {
    for (const theme of ['light', 'dark']) {
      const { page, done } = await openMain({ viewport, settings: { onboardingCompleted: true, themeMode: theme, transcriptions: HISTORY } });
      await page.getByRole('region', { name: 'Today' }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
      for (const tab of ['Home', 'Shortcuts', 'Transforms', 'Settings', 'Help']) {
        if (viewport === NARROW) await page.getByRole('button', { name: 'Open Navigation Menu' }).click();
        await sidebar(page).getByRole('button', { name: new RegExp(`^${tab}`) }).click();
        await page.getByTestId('drawer-layer').waitFor({ state: 'detached' });
        // The closed drawer has slid out once it is hidden.
        await page.waitForFunction(() => innerWidth > 768 || getComputedStyle(document.querySelector('.main-sidebar')).visibility === 'hidden');
        await shot(page, `${tab.toLowerCase()}-${size}-${theme}`);
        if (size === '920x620' && theme === 'light' && tab === 'Shortcuts') {
          boxes.toggleShortcut = await page.getByRole('button', { name: 'Dictation toggle shortcut' }).boundingBox();
        }
        if (size === '920x620' && theme === 'light' && tab === 'Help') {
          // The scenario scrolls the page to its end first.
          await page.getByTestId('workspace').evaluate((workspace) => (workspace.scrollTop = workspace.scrollHeight));
          boxes.helpCopy = await page.getByRole('button', { name: 'Copy', exact: true }).boundingBox();
          await shot(page, `help-end-${size}-${theme}`);
        }
      }
      if (size === '920x620' && theme === 'light') {
        boxes.shortcutsEntry = await sidebar(page).getByRole('button', { name: 'Shortcuts' }).boundingBox();
        boxes.helpEntry = await sidebar(page).getByRole('button', { name: 'Help' }).boundingBox();
        boxes.closeButton = await page.getByRole('button', { name: 'Close' }).boundingBox();
      }
      await done();
    }
    const blocked = await openMain({ viewport, settings: { onboardingCompleted: true }, policyDocument: { schemaVersion: 1, maintenance: { enabled: true, title: 'Back soon', message: 'We are moving to new servers.' } } });
    await blocked.page.locator('.remote-blocked-title').waitFor();
    assert.equal(await blocked.page.locator('[data-quillo-drag-region]').count(), 0, 'the blocked screen has no title bar');
    await shot(blocked.page, `blocked-${size}`);
    await blocked.done();
  }
  const centre = ({ x, y, width, height }) => ({ x: Math.round(x + width / 2), y: Math.round(y + height / 2) });
  const measured = Object.fromEntries(Object.entries(boxes).map(([name, box]) => [name, centre(box)]));
  const expected = JSON.parse(await readFile(BOXES_FILE, 'utf8'));
  assert.deepEqual(measured, expected, `the whole-program scenario presses these points; update ${BOXES_FILE} with the measured ones`);
});

test('a blocking policy replaces the shell, and the start-up pushes are still made', async () => {
  const { page, done } = await openMain({
    settings: { onboardingCompleted: true },
    storage: { quillo_show_in_dock: 'false', quillo_launch_at_login: 'yes' },
    policyDocument: { schemaVersion: 1, maintenance: { enabled: true } },
  });
  await page.locator('.remote-blocked-title').waitFor();
  await page.waitForFunction(() => window.__bridgeRecord.sequence.includes('set_recent_transcription'));
  const { invoked } = await bridgeRecord(page);
  assert.deepEqual(invoked.find((call) => call.command === 'set_main_taskbar_visibility').args, { show: false });
  assert.deepEqual(invoked.find((call) => call.command === 'set_launch_at_login').args, { enabled: false });
  assert.ok(invoked.some((call) => call.command === 'show_overlay'));
  assert.equal(invoked.filter((call) => /^set_.*_shortcut$/.test(call.command)).length, 7);
  assert.equal(await page.evaluate(() => localStorage.getItem('quillo_launch_at_login')), 'false');
  await done();
});

// Pixels around the focused element with it focused and then without the focus: equal pictures
// mean the keyboard user cannot see where the focus is.
async function focusIsDrawn(page) {
  const box = await page.evaluate(() => {
    const rect = document.activeElement.getBoundingClientRect();
    return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
  });
  const pad = 14;
  const clip = { x: Math.max(0, box.x - pad), y: Math.max(0, box.y - pad), width: box.width + 2 * pad, height: box.height + 2 * pad };
  const focused = await page.screenshot({ clip });
  const element = await page.evaluateHandle(() => document.activeElement);
  await element.evaluate((node) => node.blur());
  const plain = await page.screenshot({ clip });
  await element.evaluate((node) => node.focus());
  return !focused.equals(plain);
}

test('a confirmation keeps Tab and Shift+Tab on its own buttons, each drawn focused', async () => {
  const { page, done } = await openMain({ settings: { onboardingCompleted: true, transcriptions: HISTORY } });
  await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation: none !important; caret-color: transparent !important; }' });
  await sidebar(page).getByRole('button', { name: /Settings/ }).click();
  await page.getByRole('button', { name: 'Reset App' }).click();
  const dialog = page.getByRole('alertdialog');
  await dialog.waitFor();
  const focusedName = () => page.evaluate(() => (document.activeElement.closest('[role="alertdialog"]') ? document.activeElement.textContent : `behind: ${document.activeElement.textContent}`));
  assert.equal(await focusedName(), 'Cancel');
  const visits = [];
  for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    visits.push(`${await focusedName()}${(await focusIsDrawn(page)) ? '' : ' (not drawn)'}`);
  }
  assert.deepEqual(visits, ['Reset App', 'Cancel', 'Reset App', 'Cancel', 'Reset App']);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await done();
});
