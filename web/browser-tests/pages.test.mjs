// Each built page loads in a real browser and renders into its root element, without a script
// error or a policy violation.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, serveDist } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await serveDist();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const PAGES = [
  ['/index.html', 'root', 'Quillo Desktop'],
  ['/overlay.html', 'overlay-root', 'Quillo Overlay'],
  ['/notes.html', 'notes-root', 'Quillo Notes'],
];

for (const [path, rootId, title] of PAGES) {
  test(`${path} renders into #${rootId}`, async () => {
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    page.on('console', (message) => {
      // The browser asks for /favicon.ico on its own for pages without an icon link.
      if (message.type() === 'error' && !message.location().url.endsWith('/favicon.ico')) problems.push(message.text());
    });
    // Past the first run: its onboarding embeds the video player, which only the program's own
    // policy admits (the onboarding runs under it in main-settings.test.mjs).
    if (rootId === 'root') {
      await page.addInitScript(() => localStorage.setItem('quillo-store', JSON.stringify({ state: { onboardingCompleted: true }, version: 0 })));
    }
    try {
      const response = await page.goto(server.origin + path);
      assert.equal(response.status(), 200);
      await page.waitForSelector(`#${rootId} > *`, { timeout: 10_000 });
      assert.equal(await page.title(), title);
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });
}
