// The built main page in Chromium with a stand-in of the desktop bridge (an init script): the
// hold-to-record key's press and release give one upload of the recording to the speech-service
// stand-in on another loopback origin, one insertion of its text and one history entry. The
// recording is real speech from espeak-ng in the native side's form (16 kHz mono 16-bit).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { guardLoopback, launchBrowser, serveDist } from './harness.mjs';
import { fakeBridge, mainWindowAnswers } from './fake-bridge.mjs';
import { TRANSCRIPTIONS_ROUTE, startGroqServer } from '../test-servers/groq.mjs';

const KEY = 'gsk_mainPageTestKey0123456789';
const TRANSCRIPT = 'Bonjour, ça va très bien.';
// The program's own policy for what the dictation needs: the stand-in over loopback HTTP, cues
// from blob: addresses.
const POLICY = "default-src 'self'; style-src 'self' 'unsafe-inline'; media-src 'self' blob:; connect-src 'self' http://127.0.0.1:*";
// Where to keep a screenshot of the window after the dictation, when asked for.
const SHOTS = process.env.QUILLO_SCREENSHOT_DIR;

let workDir;
let speech;
let server;
let groq;
let browser;

before(async () => {
  workDir = await mkdtemp(join(tmpdir(), 'quillo-main-dictation-'));
  const spoken = join(workDir, 'spoken.wav');
  const native = join(workDir, 'native.wav');
  execFileSync('espeak-ng', ['-w', spoken, 'Testing the dictation of the main window.']);
  execFileSync('sox', [spoken, '-r', '16000', '-c', '1', '-b', '16', native]);
  speech = await readFile(native);
  server = await serveDist(undefined, { policy: POLICY });
  groq = await startGroqServer({ transcript: TRANSCRIPT });
  browser = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
});

after(async () => {
  await browser?.close();
  await groq?.close();
  await server?.close();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

// The bridge the desktop program injects: the speech key in the protected storage, the recording
// the native side made; with a policy document, the version and that document too.
function dictationBridge({ key, wavBase64, wavBytes, policyDocument }) {
  const answers = {
    stop_native_recording: { base64Audio: wavBase64, mimeType: 'audio/wav', byteSize: wavBytes, peakLevel: 0.6, durationSeconds: 2.5 },
  };
  if (policyDocument) {
    const { get_local_version_info, remote_control_fetch } = mainWindowAnswers(policyDocument);
    Object.assign(answers, { get_local_version_info, remote_control_fetch });
  }
  return fakeBridge({ answers, protectedKeys: { apiKey: key } });
}

test('a held and released record key gives one upload, one insertion and one entry', async () => {
  const context = await browser.newContext({ viewport: { width: 900, height: 640 } });
  const outside = await guardLoopback(context, { abort: false });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  try {
    await page.addInitScript((groqUrl) => {
      window.__QUILLO_SERVICE_ADDRESSES__ = Object.freeze({ groq: groqUrl });
      localStorage.setItem('quillo-store', JSON.stringify({ state: { onboardingCompleted: true }, version: 0 }));
    }, groq.url);
    await page.addInitScript(dictationBridge({ key: KEY, wavBase64: speech.toString('base64'), wavBytes: speech.length }));
    groq.reset();
        await page.goto(`${server.origin}/index.html`);
    // The page listens once it has mounted, StrictMode's second mount included.
    await page.waitForFunction(() => window.__listenerCount('overlay:record-start') === 1 && window.__listenerCount('overlay:action') === 1);

        await page.evaluate(() => window.__nativeEmit('overlay:record-start'));
    await page.waitForFunction(() => window.__bridgeRecord.invoked.some((call) => call.command === 'start_native_recording'));
    await page.evaluate(() => window.__nativeEmit('overlay:record-stop'));
    await page.waitForFunction(() => window.__bridgeRecord.emitted.some((entry) => entry.event === 'overlay:state' && entry.payload.state === 'idle'));

        assert.equal(groq.requests.filter((request) => request.route === TRANSCRIPTIONS_ROUTE).length, 1);
    const [upload] = groq.requests;
    assert.equal(upload.headers.authorization, `Bearer ${KEY}`);
    assert.deepEqual(upload.fields.find((field) => field.name === 'file').bytes, speech);

    const { invoked, emitted } = await page.evaluate(() => window.__bridgeRecord);
    const inserts = invoked.filter((call) => call.command === 'insert_text_to_focused');
    assert.deepEqual(inserts, [{ command: 'insert_text_to_focused', args: { text: TRANSCRIPT } }]);
    const states = emitted.filter((entry) => entry.event === 'overlay:state').map((entry) => entry.payload.state);
    assert.deepEqual(states, ['starting', 'starting', 'recording', 'processing', 'idle']);
    const order = invoked.map((call) => call.command).filter((command) => !command.startsWith('plugin:'));
    assert.deepEqual(
      order.filter((command) => command.includes('audio') || command.includes('esc') || command.includes('native_recording')),
      ['register_esc_cancel', 'mute_other_audio', 'start_native_recording', 'stop_native_recording', 'restore_other_audio', 'register_esc_cancel', 'unregister_esc_cancel'],
    );
    // The recent slot follows the new entry.
    assert.deepEqual(invoked.filter((call) => call.command === 'set_recent_transcription').at(-1).args, { text: TRANSCRIPT });

    const history = await page.evaluate(() => JSON.parse(localStorage.getItem('quillo-store')).state.transcriptions);
    assert.equal(history.length, 1);
    assert.equal(history[0].text, TRANSCRIPT);
    assert.equal(history[0].status, 'success');
    assert.equal(history[0].duration, '0:02');
    assert.equal(history[0].audioBase64, undefined);

    if (SHOTS) {
      await mkdir(SHOTS, { recursive: true });
      await page.screenshot({ path: join(SHOTS, 'main-window-after-dictation.png') });
    }
    assert.deepEqual(problems, []);
    assert.deepEqual(outside, []);
  } finally {
    await context.close();
  }
});

test('under maintenance the blocked screen shows and the record key starts nothing', async () => {
  const context = await browser.newContext({ viewport: { width: 900, height: 640 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  try {
    await page.addInitScript(() => {
      localStorage.setItem('quillo-store', JSON.stringify({ state: { onboardingCompleted: true }, version: 0 }));
    });
    const policyDocument = { schemaVersion: 1, maintenance: { enabled: true, title: 'Back soon', message: 'Upgrading servers.' } };
    await page.addInitScript(dictationBridge({ key: KEY, wavBase64: '', wavBytes: 0, policyDocument }));
    await page.goto(`${server.origin}/index.html`);
    await page.waitForSelector('.remote-blocked-title');
    assert.equal(await page.textContent('.remote-blocked-title'), 'Back soon');
    await page.waitForFunction(() => window.__listenerCount('overlay:record-start') === 1);

    await page.evaluate(() => window.__nativeEmit('overlay:record-start'));
    await page.waitForFunction(() => window.__bridgeRecord.emitted.some((entry) => entry.event === 'overlay:update-required'));
    const { invoked, emitted } = await page.evaluate(() => window.__bridgeRecord);
    assert.deepEqual(emitted.find((entry) => entry.event === 'overlay:update-required').payload, {
      title: 'Back soon',
      message: 'Upgrading servers.',
      storeUrl: null,
    });
    const commands = invoked.map((call) => call.command);
    for (const command of ['register_esc_cancel', 'mute_other_audio', 'start_native_recording']) assert.ok(!commands.includes(command), command);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});
