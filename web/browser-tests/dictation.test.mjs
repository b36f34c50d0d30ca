// The dictation's page clients in Chromium: the page on one loopback origin, the speech-service
// stand-in on another, so every transcription is a cross-origin request with a preflight.
// Recorded audio survives a reload in the browser's own IndexedDB, and a cue really plays.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { guardLoopback, launchBrowser, serveDist } from './harness.mjs';
import { TRANSCRIPTIONS_ROUTE, startGroqServer } from '../test-servers/groq.mjs';

const KEY = 'gsk_browserTestKey0123456789';
// The program's policy for what these clients need: the stand-in reached over loopback HTTP,
// the cues fetched from the page's own origin.
const POLICY = "default-src 'self'; style-src 'self' 'unsafe-inline'; media-src 'self' blob:; connect-src 'self' http://127.0.0.1:*";

let outDir;
let server;
let groq;
let browser;

before(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'quillo-dictation-page-'));
  await build({
    root: join(import.meta.dirname, 'dictation-page'),
    publicDir: join(import.meta.dirname, '..', 'public'),
    configFile: false,
    logLevel: 'error',
    build: { outDir, emptyOutDir: true },
  });
  server = await serveDist(outDir, { policy: POLICY });
  groq = await startGroqServer();
  // The program's webview lets its own pages play sound without a gesture.
  browser = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
});

after(async () => {
  await browser?.close();
  await groq?.close();
  await server?.close();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

async function openPage(context) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.addInitScript((groqUrl) => {
    window.__QUILLO_SERVICE_ADDRESSES__ = Object.freeze({ groq: groqUrl });
  }, groq.url);
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  return { page, problems };
}

test('a transcription crosses origins, with the preflight and the exposed headers', async () => {
  const context = await browser.newContext();
  const outside = await guardLoopback(context, { abort: false });
  try {
    const { page, problems } = await openPage(context);
    groq.reset();
    groq.answer(TRANSCRIPTIONS_ROUTE, { json: { text: ' Guten Morgen. ' }, requestId: 'req_browser' });
    const result = await page.evaluate((key) => window.dictationPage.transcribe(key, { language: 'German' }), KEY);
    assert.equal(result.text, 'Guten Morgen.');
    assert.equal(result.requestId, 'req_browser');
    assert.equal(result.attempts, 1);

    assert.equal(groq.preflights.length, 1);
    assert.equal(groq.preflights[0].origin, server.origin);
    const [request] = groq.requests;
    assert.equal(request.headers.origin, server.origin);
    assert.equal(request.headers.authorization, `Bearer ${KEY}`);
    assert.deepEqual(
      request.fields.map((field) => [field.name, field.value ?? field.filename]),
      [
        ['model', 'whisper-large-v3-turbo'],
        ['file', 'audio.wav'],
        ['response_format', 'json'],
        ['prompt', 'Use correct punctuation and return clean, readable text.'],
        ['language', 'de'],
      ],
    );
    assert.equal(request.fields[1].contentType, 'audio/wav');
    assert.equal(request.fields[1].bytes.length, 44 + 2 * 1600);

    // The retry header is read across origins too: a delay above the limit ends the call at once.
    groq.answer(TRANSCRIPTIONS_ROUTE, { status: 429, headers: { 'retry-after': '10' }, json: { error: { message: 'slow down' } } });
    const failure = await page.evaluate((key) => window.dictationPage.transcriptionFailure(key), KEY);
    assert.deepEqual(failure, {
      name: 'TranscriptionRequestError',
      message: "Groq's transcription limit was reached. Try again in 10s.",
      category: 'rate_limited',
      status: 429,
    });
    assert.deepEqual(problems, []);
    assert.deepEqual(outside, []);
  } finally {
    await context.close();
  }
});

test('recorded audio is still in IndexedDB after a reload', async () => {
  const context = await browser.newContext();
  const outside = await guardLoopback(context, { abort: false });
  try {
    const { page, problems } = await openPage(context);
    await page.evaluate(() => window.dictationPage.saveRecordingAudio('rec-browser', 'UklGRiQAAABXQVZF', 'audio/wav'));
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    assert.deepEqual(await page.evaluate(() => window.dictationPage.loadRecordingAudio('rec-browser')), {
      id: 'rec-browser',
      base64: 'UklGRiQAAABXQVZF',
      mimeType: 'audio/wav',
    });
    assert.equal(await page.evaluate(() => window.dictationPage.loadRecordingAudio('other')), null);
    assert.deepEqual(problems, []);
    assert.deepEqual(outside, []);
  } finally {
    await context.close();
  }
});

test('a cue plays from its decoded clip to its end', async () => {
  const context = await browser.newContext();
  try {
    const { page, problems } = await openPage(context);
    const warnings = [];
    page.on('console', (message) => message.type() === 'warning' && warnings.push(message.text()));
    await page.evaluate(() => window.dictationPage.play('dictation-start'));
    const played = await page.evaluate(() => window.dictationPage.played('dictation-start'));
    assert.equal(played.state, 'running');
    assert.ok(played.duration > 0.1 && played.duration < 0.3, `dictation-start lasts ${played.duration} s`);
    assert.ok(played.playedUntil >= played.duration, `the context played ${played.playedUntil} s of ${played.duration} s`);
    assert.deepEqual(warnings, []);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});
