// Two windows' pages on one origin, each with its own copy of the settings store: a change of
// the enhancement settings in one reaches the other through "enhancement:sync", any other stored
// setting through "settings:stored". A plain browser
// has no desktop bridge, so each page gets a stand-in whose events travel between the pages
// over a BroadcastChannel, the sender receiving its own as from the program.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { launchBrowser, serveDist } from './harness.mjs';
import { fakeBridge } from './fake-bridge.mjs';

let outDir;
let server;
let browser;

before(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'quillo-sync-page-'));
  await build({
    root: join(import.meta.dirname, 'sync-page'),
    configFile: false,
    logLevel: 'error',
    build: { outDir, emptyOutDir: true },
  });
  server = await serveDist(outDir);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

async function openWindow(context, label) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.addInitScript(fakeBridge({ windowLabel: label, protectedKeys: {}, refuseUnknown: true, broadcast: true }));
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true' && window.settingsPage.keysRead());
  return { page, problems };
}

test('a transform chosen in one window becomes active in the other', async () => {
  const context = await browser.newContext();
  try {
    const main = await openWindow(context, 'main');
    const notes = await openWindow(context, 'notes');

    // Web storage reaches another page's process a moment later; the notes page must see the
    // main page's first write before its own writes begin, or one of the two could be lost.
    await main.page.evaluate(() => window.settingsPage.change((state) => state.setThemeMode('dark')));
    await notes.page.waitForFunction(() => JSON.parse(window.localStorage.getItem('quillo-store') ?? '{}').state?.themeMode === 'dark', null, { timeout: 10_000 });
    await main.page.evaluate(() => {
      window.settingsPage.applyAndBroadcast((state) => {
        state.addCustomEnhancementTransform({ name: 'Shout', prompt: 'Write it in capitals.', description: '' });
        state.setEnhancementProvider('gemini');
      });
    });
    await notes.page.waitForFunction(() => window.settingsPage.state().enhancementProvider === 'gemini', null, { timeout: 10_000 });

    const seen = await notes.page.evaluate(() => {
      const state = window.settingsPage.state();
      return {
        active: state.enhancementTransforms.find((transform) => transform.id === state.activeEnhancementTransformId)?.name,
        mode: state.enhancementMode,
        prompt: state.enhancementCustomPrompt,
        theme: state.themeMode,
      };
    });
    // The theme is no enhancement setting: it came with "settings:stored", before the transform.
    assert.deepEqual(seen, { active: 'Shout', mode: 'custom', prompt: 'Write it in capitals.', theme: 'dark' });
    const mainActive = await main.page.evaluate(() => window.settingsPage.state().activeEnhancementTransformId);
    assert.equal(await notes.page.evaluate(() => window.settingsPage.state().activeEnhancementTransformId), mainActive);

    // The blob both windows wrote holds the change of each and no key.
    await notes.page.evaluate(() => window.settingsPage.change((state) => state.setLanguage('French')));
    const stored = JSON.parse(await notes.page.evaluate(() => window.localStorage.getItem('quillo-store')));
    assert.equal(stored.version, 0);
    assert.equal(stored.state.themeMode, 'dark');
    assert.equal(stored.state.language, 'French');
    assert.equal(stored.state.activeEnhancementTransformId, mainActive);
    assert.equal('geminiApiKey' in stored.state, false);

    assert.deepEqual([...main.problems, ...notes.problems], []);
  } finally {
    await context.close();
  }
});
