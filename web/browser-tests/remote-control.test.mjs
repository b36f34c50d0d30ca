// The main window's page in Chromium without a bridge: the policy document comes from the page's
// own host ("/remote-control-config", answered here by the policy host stand-in); maintenance
// shows the blocked screen, and Retry after the operator ends it brings the main view back.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { startPolicyServer, WEB_ROUTE } from '../test-servers/policy.mjs';
import { guardLoopback, launchBrowser, serveDist } from './harness.mjs';

const maintenance = { schemaVersion: 1, maintenance: { enabled: true, title: 'Back soon', message: 'We are moving to new servers.' } };

let site;
let policy;
let browser;

before(async () => {
  policy = await startPolicyServer({ document: maintenance });
  site = await serveDist();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await Promise.all([site?.close(), policy?.close()]);
});

test('maintenance shows the blocked screen; Retry after a change shows the main view', async () => {
  const context = await browser.newContext({ viewport: { width: 900, height: 640 } });
  const outside = await guardLoopback(context);
  await context.route(
    (url) => url.origin === site.origin && url.pathname === '/remote-control-config',
    async (route) => {
      const url = new URL(route.request().url());
      const response = await route.fetch({ url: `${policy.url}${url.pathname}${url.search}` });
      return route.fulfill({ response });
    },
  );
  // Past the first run, so the main view after the block is the shell.
  await context.addInitScript(() => localStorage.setItem('quillo-store', JSON.stringify({ state: { onboardingCompleted: true }, version: 0 })));
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(`${site.origin}/index.html`);

  await page.locator('.remote-blocked-title').waitFor();
  assert.equal(await page.locator('.remote-blocked-title').textContent(), 'Back soon');
  assert.equal(await page.locator('.remote-blocked-message').textContent(), 'We are moving to new servers.');
  assert.equal(await page.locator('.remote-blocked-btn-primary').count(), 0);
  // QUILLO_SHOTS_DIR: where a developer wants a picture of the screen.
  if (process.env.QUILLO_SHOTS_DIR) {
    await mkdir(process.env.QUILLO_SHOTS_DIR, { recursive: true });
    await page.screenshot({ path: join(process.env.QUILLO_SHOTS_DIR, 'blocked-maintenance.png') });
  }

  // The page refreshes once more when it is first idle; a refresh still running then would take up
  // the changed document itself and the Retry button would be gone before it is clicked.
  await page.evaluate(() => new Promise((resolve) => requestIdleCallback(() => resolve())));
  await page.locator('.remote-blocked-btn-secondary:enabled').waitFor();
  policy.setDocument({ schemaVersion: 1 });
  await page.locator('.remote-blocked-btn-secondary').click();
  await page.locator('.remote-blocked-screen').waitFor({ state: 'detached' });
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();

  const fetched = policy.requests.filter((request) => request.route === WEB_ROUTE);
  assert.ok(fetched.length >= 2);
  assert.ok(fetched.every((request) => /^\d+$/.test(request.query.remoteControlTs)), 'every refresh of the page is forced');
  assert.deepEqual(outside, []);
  assert.deepEqual(problems, []);
  await context.close();
});
