// Usage analytics in Chromium through the analytics frame: the main page is built here with the
// frame's address on a second loopback origin and stand-in project values; the analytics hosts
// are mapped to one TLS loopback stand-in. A stand-in bridge sits in the top frame only. Opted in,
// filtered events reach /g/collect and the tag finds no bridge; opted out, no frame and no request.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { guardLoopback, launchBrowser, serveDist } from './harness.mjs';
import { fakeBridge, mainWindowAnswers } from './fake-bridge.mjs';
import { ANALYTICS_HOSTS, RELAY_HOST, startAnalyticsServer } from '../test-servers/analytics.mjs';

const web = join(import.meta.dirname, '..');
const MEASUREMENT_ID = 'G-STANDIN01';

let workDir;
let pages;
let frame;
let analytics;
let browser;

before(async () => {
  workDir = await mkdtemp(join(tmpdir(), 'quillo-analytics-frame-'));
  analytics = await startAnalyticsServer();
  // Both origins first (the build needs them), their folders filled by the builds below.
  pages = await serveDist(join(workDir, 'pages'), { policy: 'pending' });
  frame = await serveDist(join(workDir, 'frame'), { policy: 'pending' });
  await Promise.all([pages.close(), frame.close()]);
  const pagesPort = new URL(pages.origin).port;
  const framePort = new URL(frame.origin).port;
  const env = {
    ...process.env,
    QUILLO_ANALYTICS_FRAME_URL: `${frame.origin}/`,
    QUILLO_ANALYTICS_FRAME_PARENT: pages.origin,
    QUILLO_ANALYTICS_API_KEY: 'A'.repeat(39),
    QUILLO_ANALYTICS_PROJECT_ID: 'quillo-standin',
    QUILLO_ANALYTICS_APP_ID: '1:123456789:web:abcdef',
    QUILLO_ANALYTICS_MEASUREMENT_ID: MEASUREMENT_ID,
  };
  const vite = join(web, 'node_modules', '.bin', 'vite');
  execFileSync(vite, ['build', '--outDir', join(workDir, 'pages'), '--logLevel', 'error'], { cwd: web, env });
  execFileSync(vite, ['build', '--config', 'vite.analytics-frame.config.ts', '--outDir', join(workDir, 'frame'), '--logLevel', 'error'], { cwd: web, env });
  // The program's two policies in this test's origins: the page may only show the frame; the frame
  // runs its scripts and the tag and reaches the collection and installation hosts (and an
  // overridden collection address, as the program adds it).
  const pagesPolicy = `default-src 'self'; style-src 'self' 'unsafe-inline'; media-src 'self' blob:; frame-src ${frame.origin}`;
  const collection = `https://www.google-analytics.com https://region1.google-analytics.com https://${RELAY_HOST}`;
  const framePolicy =
    "default-src 'none'; script-src 'self' https://www.googletagmanager.com; " +
    `connect-src ${collection} https://firebaseinstallations.googleapis.com; img-src ${collection}; frame-ancestors ${pages.origin}`;
  pages = await serveDist(join(workDir, 'pages'), { policy: pagesPolicy, port: Number(pagesPort) });
  frame = await serveDist(join(workDir, 'frame'), { policy: framePolicy, port: Number(framePort) });
  const rules = ANALYTICS_HOSTS.map((host) => `MAP ${host} 127.0.0.1:${analytics.port}`).join(', ');
  browser = await launchBrowser([`--host-resolver-rules=${rules}`, '--ignore-certificate-errors']);
});

after(async () => {
  await browser?.close();
  await Promise.all([pages?.close(), frame?.close(), analytics?.close()]);
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

async function openMainPage(analyticsEnabled, addresses = null) {
  const context = await browser.newContext();
  const outside = await guardLoopback(context, { allowHosts: ANALYTICS_HOSTS, abort: false });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.addInitScript((enabled) => {
    if (window !== window.top) return;
    localStorage.setItem('quillo-store', JSON.stringify({ state: { onboardingCompleted: true, analyticsEnabled: enabled }, version: 0 }));
  }, analyticsEnabled);
  // The bridge sits in the top frame only (init scripts run in every frame).
  await page.addInitScript(fakeBridge({ answers: { get_local_version_info: mainWindowAnswers().get_local_version_info } }));
  if (addresses) {
    await page.addInitScript((given) => {
      if (window === window.top) window.__QUILLO_SERVICE_ADDRESSES__ = Object.freeze(given);
    }, addresses);
  }
  await page.goto(`${pages.origin}/index.html`);
  await page.waitForFunction(() => window.__listenerCount('notes:action') === 1);
  return { context, page, outside, problems };
}

// Up to 90 s of wall time: on a loaded machine of two cores the frame's library takes tens of
// seconds to start; a condition that holds ends the wait at once.
const waitFor = async (check) => {
  const deadline = Date.now() + 90_000;
  while (!check() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
  assert.ok(check(), 'condition not reached');
};

test('opted in: filtered events reach the collection host from the frame, whose tag sees no bridge', async () => {
  analytics.reset();
  const { context, page, outside, problems } = await openMainPage(true);
  try {
    await waitFor(() => analytics.hits.some((hit) => hit.name === 'app_started'));
    await page.evaluate(() => {
      window.__nativeEmit('notes:action', { action: 'create', outcome: 'success', title: 'My private note' });
      window.__nativeEmit('notes:action', { action: 'explode', outcome: 'command_failed' });
    });
    await waitFor(() => analytics.hits.filter((hit) => hit.name === 'note_action_completed').length === 2);
    // The library asks for its installation on its own time, which on a busy machine is after
    // the first hits.
    await waitFor(() => analytics.installations.length > 0);

    const started = analytics.hits.find((hit) => hit.name === 'app_started');
    assert.equal(started.tid, MEASUREMENT_ID);
    assert.equal(started.params.app_version, '1.0.4');
    assert.equal(started.params.platform, 'windows');
    assert.deepEqual(
      analytics.hits.filter((hit) => hit.name === 'note_action_completed').map((hit) => hit.params),
      [{ action: 'create', outcome: 'success' }, { outcome: 'command_failed' }],
    );
    assert.ok(analytics.hits.every((hit) => hit.bridge === 'undefined/refused'), JSON.stringify(analytics.hits.map((hit) => hit.bridge)));
    assert.deepEqual([...new Set(analytics.hits.map((hit) => hit.host))], ['www.google-analytics.com']);
    assert.equal(analytics.tagLoads.length, 1);
    assert.equal(analytics.tagLoads[0].id, MEASUREMENT_ID);
    assert.equal(analytics.installations.length, 1);
    assert.equal(analytics.installations[0].path, '/v1/projects/quillo-standin/installations');

    // The main page itself never loads the library or the tag: only the frame does.
    const topScripts = await page.evaluate(() => [...document.scripts].map((script) => script.src));
    assert.ok(topScripts.every((src) => src.startsWith(pages.origin)), topScripts.join(', '));
    assert.equal(await page.evaluate(() => typeof window.dataLayer), 'undefined');
    const frameElement = await page.$('iframe');
    assert.equal(await frameElement.getAttribute('sandbox'), 'allow-scripts allow-same-origin');
    assert.deepEqual(outside, []);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('opted out: no frame, no tag, nothing collected', async () => {
  analytics.reset();
  const { context, page, outside, problems } = await openMainPage(false);
  try {
    await page.evaluate(() => window.__nativeEmit('notes:action', { action: 'create', outcome: 'success' }));
    assert.equal(await page.evaluate(() => document.querySelectorAll('iframe').length), 0);
    assert.deepEqual([analytics.hits, analytics.tagLoads, analytics.installations], [[], [], []]);
    assert.deepEqual(outside, []);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('an overridden analytics address receives the hits instead of the collection host', async () => {
  analytics.reset();
  const { context, outside, problems } = await openMainPage(true, { analytics: `https://${RELAY_HOST}` });
  try {
    await waitFor(() => analytics.hits.some((hit) => hit.name === 'app_started'));
    assert.deepEqual([...new Set(analytics.hits.map((hit) => hit.host))], [RELAY_HOST]);
    assert.deepEqual(outside, []);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});
