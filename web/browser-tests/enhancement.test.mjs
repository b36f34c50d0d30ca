// The enhancement engine and the Generative Language model list in Chromium, from a page on one
// origin to the loopback services on others: the real CORS preflights, groq-sdk in a page, and no
// command bridge, so the Generative Language requests go straight to the service.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { startGeminiServer } from '../test-servers/gemini.mjs';
import { startGroqServer } from '../test-servers/groq.mjs';
import { guardLoopback, launchBrowser, serveDist } from './harness.mjs';

const geminiModel = (id) => ({ name: `models/${id}`, supportedGenerationMethods: ['generateContent'] });

let outDir;
let site;
let groq;
let gemini;
let browser;

before(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'quillo-enhancement-page-'));
  await build({ root: join(import.meta.dirname, 'enhancement-page'), configFile: false, logLevel: 'error', build: { outDir, emptyOutDir: true } });
  groq = await startGroqServer({ apiKey: 'gsk_test', chatAnswer: '<final>Hello there, Sam.</final>' });
  gemini = await startGeminiServer({
    answer: '<think>short</think><final>**Final polish:** The office is closed Friday.</final>',
    models: ['gemini-2.0-flash', 'gemini-2.5-flash-preview-05-20', 'gemini-2.5-flash', 'gemini-embedding-001', 'gemini-3.1-flash-lite'].map(geminiModel),
    pageSize: 2,
  });
  site = await serveDist(outDir, { policy: `default-src 'self'; connect-src 'self' ${groq.url} ${gemini.url}` });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await Promise.all([site?.close(), groq?.close(), gemini?.close()]);
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

test('a page polishes through Groq, enhances straight through Gemini and lists three pages of models', async () => {
  const context = await browser.newContext();
  const outside = await guardLoopback(context);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
  await page.addInitScript((addresses) => {
    window.__QUILLO_SERVICE_ADDRESSES__ = Object.freeze(addresses);
  }, { groq: groq.url, gemini: gemini.url });
  await page.goto(`${site.origin}/index.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');

  const polished = await page.evaluate(() => window.enhancementPage.enhance('um hello there sam', { groqApiKey: 'gsk_test' }, 'groq'));
  assert.equal(polished, 'Hello there, Sam.');
  assert.equal(groq.requests[0].headers.authorization, 'Bearer gsk_test');

  const enhanced = await page.evaluate(() => window.enhancementPage.enhance('the office is closed friday', { geminiApiKey: 'test-gemini-key' }, 'gemini'));
  assert.equal(enhanced, 'The office is closed Friday.');
  const [direct] = gemini.requests;
  assert.equal(direct.model, 'gemini-3.1-flash-lite');
  assert.deepEqual(direct.query, {});
  assert.equal(direct.headers['x-goog-api-key'], 'test-gemini-key');

  const models = await page.evaluate(() => window.enhancementPage.geminiModels('test-gemini-key'));
  assert.deepEqual(models, ['gemini-3.1-flash-lite', 'gemini-2.5-flash', 'gemini-2.5-flash-preview-05-20', 'gemini-2.0-flash']);
  assert.equal(gemini.requests.filter((call) => call.path === '/v1beta/models').length, 3);

  assert.deepEqual(outside, []);
  assert.deepEqual(problems, []);
  await context.close();
});
