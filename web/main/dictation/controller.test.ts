// @vitest-environment node
// The dictation controller with the native side held open where a case needs it, the real
// recording and transcription clients, the loopback speech stub and fake-indexeddb. Node's own
// fetch and FormData carry the upload, as the webview's do.
import 'fake-indexeddb/auto';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { TRANSCRIPTIONS_ROUTE, startGroqServer, type GroqStub } from '../../test-servers/groq.mjs';
import { SERVICE_ADDRESSES_GLOBAL } from '../../shared/services';
import { makeRecord } from '../../shared/testing/settingsFixtures';
import { TEST_KEY, createHarness, memoryStorage, pairingViolations, recordingResult, type Harness, type HarnessOptions } from './controllerHarness';
import { DICTATION_TEXTS, countWords, type DictationDependencies } from './controller';
import { loadRecordingAudio, saveRecordingAudio } from './recordedAudioStore';
import type { RemoteControlVerdict } from '../../shared/remote-control/types';
import type { DictationPolicy, EnhanceText } from './services';

const STUB_TEXT = 'Grüße aus dem Stub — ça marche.';
const globals = globalThis as Record<string, unknown>;
let groq: GroqStub;

beforeAll(async () => {
  groq = await startGroqServer({ transcript: STUB_TEXT });
});
afterAll(() => groq.close());
beforeEach(() => {
  globals[SERVICE_ADDRESSES_GLOBAL] = { groq: groq.url };
  groq.reset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  delete globals[SERVICE_ADDRESSES_GLOBAL];
  vi.restoreAllMocks();
});

// A history entry carrying a recording the speech service accepts.
const AUDIO = recordingResult().base64Audio;
const entry = (n: number, fields: Parameters<typeof makeRecord>[1] = {}) => makeRecord(n, { audioBase64: AUDIO, ...fields });

const uploads = () => groq.requests.filter((request) => request.route === TRANSCRIPTIONS_ROUTE);
const history = (h: Harness) => h.settings.getState().transcriptions;

async function recordingRunning(options: HarnessOptions = {}): Promise<Harness> {
  const h = createHarness(options);
  expect(await h.controller.startDictation('overlay')).toBe(true);
  return h;
}

// Every row that ends idle: each mute followed by a restore, Esc unregistered last.
function expectPaired(h: Harness): void {
  expect(pairingViolations(h.native)).toEqual([]);
}

// A recording under way keeps other audio muted and the Esc key registered.
function expectMuteAndEscKept(h: Harness): void {
  const commands = h.native.commands();
  expect(commands.lastIndexOf('restore_other_audio')).toBeLessThan(commands.lastIndexOf('mute_other_audio'));
  expect(commands.filter((command) => command.endsWith('_esc_cancel')).at(-1)).toBe('register_esc_cancel');
}

describe('start', () => {
  it('starts in order: starting, mute, native start, the start cue, recording', async () => {
    const h = await recordingRunning();
    expect(h.native.commands()).toEqual(['register_esc_cancel', 'mute_other_audio', 'start_native_recording']);
    expect(h.states()).toEqual(['starting', 'recording']);
    expect(h.sounds).toEqual(['dictation-start']);
    expect(h.controller.getSnapshot()).toMatchObject({ isRecording: true, micPermission: 'granted' });
  });

  it('a start while recording reports the recording on and starts nothing more', async () => {
    const h = await recordingRunning();
    expect(await h.controller.startDictation('onboarding')).toBe(true);
    expect(h.native.count('start_native_recording')).toBe(1);
    expect(h.states()).toEqual(['starting', 'recording']);
  });

  it.each([true, false])('wakes the sound output before the microphone starts (sounds on: %s)', async (sounds) => {
    const wakes: [boolean, string[]][] = [];
    const h: Harness = createHarness({ preferences: { sounds }, overrides: { wakeSounds: (enabled) => void wakes.push([enabled, h.native.commands()]) } });
    expect(await h.controller.startDictation('overlay')).toBe(true);
    expect(wakes).toEqual([[sounds, []]]);
  });

  const blocked: [string, RemoteControlVerdict, { title: string; message: string; storeUrl: string | null }][] = [
    ['maintenance without texts', { action: 'maintenance_block' }, { title: 'Quillo is unavailable', message: 'Quillo is temporarily unavailable. Please try again shortly.', storeUrl: null }],
    [
      'a hard update with its store',
      { action: 'hard_update_block', storeUrl: 'https://quillo.app/download' },
      { title: 'Update Required', message: 'A newer version of Quillo is available. Please update to continue dictation.', storeUrl: 'https://quillo.app/download' },
    ],
    ['maintenance with its own texts', { action: 'maintenance_block', title: 'Down', message: 'Back at noon.' }, { title: 'Down', message: 'Back at noon.', storeUrl: null }],
  ];
  it.each(blocked)('the policy gate refuses %s: popo-lock and the notice, nothing else', async (_name, evaluation, notice) => {
    const policy: DictationPolicy = { evaluation: () => evaluation, openStore: () => false, refreshNow: async () => evaluation, takeSoftUpdateToastAllowance: () => false };
    const h = createHarness({ overrides: { policy } });
    expect(await h.controller.startDictation('overlay')).toBe(false);
    expect(h.sounds).toEqual(['popo-lock']);
    expect(h.emitted).toEqual([{ event: 'overlay:update-required', payload: notice }]);
    expect(h.native.calls).toEqual([]);
    expect(h.controller.getSnapshot().isRecording).toBe(false);
  });

  it('the gate before onboarding shows its message in the microphone card instead', async () => {
    const policy: DictationPolicy = { ...noPolicy(), evaluation: () => ({ action: 'maintenance_block' }) };
    const h = createHarness({ onboardingCompleted: false, overrides: { policy } });
    expect(await h.controller.startDictation('onboarding')).toBe(false);
    expect(h.emitted).toEqual([]);
    expect(h.controller.getSnapshot()).toMatchObject({ micPermission: 'denied', micPermissionMessage: 'Quillo is temporarily unavailable. Please try again shortly.' });
  });

  it('a refused native start: the sentence shown, native cancel, audio restored, Esc unregistered', async () => {
    const h = createHarness();
    h.native.answers.start_native_recording = () => {
      throw 'Microphone startup timed out. Check the device and try again.';
    };
    expect(await h.controller.startDictation('overlay')).toBe(false);
    expect(h.errors()).toEqual(['Microphone startup timed out. Check the device and try again.']);
    expect(h.native.commands()).toEqual(['register_esc_cancel', 'mute_other_audio', 'start_native_recording', 'cancel_native_recording', 'restore_other_audio', 'unregister_esc_cancel']);
    expect(h.controller.getSnapshot()).toMatchObject({ isRecording: false, micPermission: 'denied', micPermissionMessage: 'Microphone startup timed out. Check the device and try again.' });
    expect(h.tracked).toContainEqual({ name: 'recording_failed', params: { stage: 'recording', error_code: 'permission', retryable: 'true' } });
    expectPaired(h);
  });

  it('a start whose "starting" cannot reach the overlay fails before the microphone: nothing to close natively', async () => {
    const h = createHarness();
    h.failEmits = true;
    await expect(h.controller.startDictation('overlay')).rejects.toThrow('emit failed');
    expect(h.native.commands()).toEqual(['register_esc_cancel', 'restore_other_audio', 'unregister_esc_cancel']);
    expect(h.controller.getSnapshot()).toMatchObject({ isRecording: false, micPermission: 'denied', micPermissionMessage: 'emit failed' });
    h.failEmits = false;
    expect(await h.controller.startDictation('overlay')).toBe(true);
  });

  it('a start that succeeds after a refused one clears the microphone card\'s message', async () => {
    const h = createHarness({ onboardingCompleted: false });
    h.native.answers.start_native_recording = () => {
      throw 'Microphone busy';
    };
    expect(await h.controller.startDictation('onboarding')).toBe(false);
    expect(h.controller.getSnapshot()).toMatchObject({ micPermission: 'denied', micPermissionMessage: 'Microphone busy' });
    delete h.native.answers.start_native_recording;
    expect(await h.controller.startDictation('onboarding')).toBe(true);
    expect(h.controller.getSnapshot()).toMatchObject({ micPermission: 'granted', micPermissionMessage: '' });
  });

  it('a start failing with something that is not an error gives the microphone text', async () => {
    const h = createHarness();
    h.native.answers.start_native_recording = () => {
      throw { code: 7 };
    };
    await h.controller.startDictation('overlay');
    expect(h.errors()).toEqual([DICTATION_TEXTS.microphoneFailed]);
  });

  it.each([
    ['mute_other_audio', 'answers'],
    ['start_native_recording', 'answers'],
    ['mute_other_audio', 'fails'],
    ['start_native_recording', 'fails'],
  ])('a cancel while %s is held, which then %s, gives up quietly and ends cancelled', async (heldCommand, outcome) => {
    const h = createHarness();
    const held = h.native.hold(heldCommand);
    const start = h.controller.startDictation('overlay');
    const call = await held;
    const cancel = h.controller.handleOverlayAction({ action: 'cancel' });
    if (outcome === 'answers') call.resolve(null);
    else call.reject('Microphone busy');
    expect(await start).toBe(false);
    await cancel;
    expect(h.states()).toEqual(['starting', 'cancelled']);
    expect(h.native.count('start_native_recording')).toBe(heldCommand === 'start_native_recording' ? 1 : 0);
    expect(h.errors()).toEqual([]);
    expect(h.sounds).not.toContain('dictation-start');
    expect(history(h)).toEqual([]);
    expect(h.controller.getSnapshot()).toMatchObject({ isRecording: false, micPermissionMessage: '' });
    expect(h.tracked).toEqual([]);
    expectPaired(h);
  });
});

function noPolicy(): DictationPolicy {
  return { evaluation: () => ({ action: 'allow' }), openStore: () => false, refreshNow: async () => ({ action: 'allow' }), takeSoftUpdateToastAllowance: () => false };
}

describe('actions', () => {
  it('a second "start" while the first is handled is dropped, and changes nothing once recording', async () => {
    const h = createHarness();
    const held = h.native.hold('start_native_recording');
    const first = h.controller.handleOverlayAction({ action: 'start' });
    (await held).resolve(null);
    await h.controller.handleOverlayAction({ action: 'start' });
    await first;
    await h.controller.handleOverlayAction({ action: 'start' });
    expect(h.native.count('start_native_recording')).toBe(1);
    expect(h.states()).toEqual(['starting', 'recording']);
  });

  it('every action but "cancel" during a cancel answers "cancelled" and does nothing else', async () => {
    const h = await recordingRunning();
    const held = h.native.hold('cancel_native_recording');
    const cancel = h.controller.handleOverlayAction({ action: 'cancel' });
    const call = await held;
    for (const action of ['start', 'stop', 'retry-last', 'paste-recent', 'open-history']) await h.controller.handleOverlayAction({ action });
    expect(await h.controller.startDictation('overlay')).toBe(false);
    call.resolve(null);
    await cancel;
    expect(h.states()).toEqual(['starting', 'recording', 'cancelled', 'cancelled', 'cancelled', 'cancelled', 'cancelled', 'cancelled', 'cancelled']);
    expect(h.native.commands().filter((command) => !command.includes('esc') && !command.includes('audio'))).toEqual(['start_native_recording', 'cancel_native_recording']);
    expectPaired(h);
  });

  it.each([
    ['a cancel', (h: Harness) => h.controller.handleOverlayAction({ action: 'cancel' })],
    ['a stop', (h: Harness) => h.controller.handleOverlayAction({ action: 'stop' })],
  ])('a start left waiting on the mute while %s and a new start ran gives up and leaves the new recording alone', async (_name, interrupt) => {
    // The onboarding starts directly, outside the overlay's busy flag, so the overlay's keys get in.
    const h = createHarness({ onboardingCompleted: false });
    const held = h.native.hold('mute_other_audio');
    const first = h.controller.startDictation('onboarding');
    const call = await held;
    await interrupt(h);
    expect(await h.controller.startDictation('onboarding')).toBe(true);
    call.resolve(null);
    expect(await first).toBe(false);
    expect(h.native.count('start_native_recording')).toBe(1);
    expect(h.sounds.filter((sound) => sound === 'dictation-start')).toHaveLength(1);
    expect(h.states().slice(-1)).toEqual(['recording']);
    expect(h.controller.getSnapshot().isRecording).toBe(true);
    expectMuteAndEscKept(h);
  });

  it('a stop while the native start is under way: the start gives up without showing a recording', async () => {
    const h = createHarness({ onboardingCompleted: false });
    const held = h.native.hold('start_native_recording');
    const start = h.controller.startDictation('onboarding');
    const call = await held;
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    await h.native.until(() => h.states().includes('processing'));
    call.resolve(null);
    expect(await start).toBe(false);
    await stop;
    expect(h.states()).not.toContain('recording');
    expect(h.sounds).not.toContain('dictation-start');
    expect(h.tracked.map((event) => event.name)).not.toContain('dictation_started');
    expect(h.native.count('cancel_native_recording')).toBe(1);
    expect(h.controller.getSnapshot().isRecording).toBe(false);
    expectPaired(h);
  });

  it('a stop and a new start while the first native start is held: the new start records with its mute and Esc, and its stop is delivered', async () => {
    const h = createHarness({ onboardingCompleted: false });
    const held = h.native.hold('start_native_recording');
    const first = h.controller.startDictation('onboarding');
    const call = await held;
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    // The stop waits behind the held start; it has queued its native stop once the overlay hears of it.
    await h.native.until(() => h.emitted.some((entry) => entry.event === 'overlay:progress'));
    const second = h.controller.startDictation('onboarding');
    await h.native.until(() => h.native.count('mute_other_audio') === 2);
    call.resolve(null);
    expect(await first).toBe(false);
    expect(await second).toBe(true);
    await stop;
    expect(h.states().slice(-1)).toEqual(['recording']);
    expect(h.errors()).toEqual([]);
    expect(h.controller.getSnapshot()).toMatchObject({ isRecording: true, micPermission: 'granted', micPermissionMessage: '' });
    expectMuteAndEscKept(h);
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(h.controller.getSnapshot().testText).toBe(STUB_TEXT);
    expect(h.states().slice(-1)).toEqual(['idle']);
    expectPaired(h);
  });
  it('a new start while the stop still tells the overlay it is processing: the stop ends only its own recording, and the new one runs on until its own stop delivers it', async () => {
    let releaseProcessing = () => {};
    const processingHeld = new Promise<void>((resolve) => (releaseProcessing = resolve));
    let heldOnce = false;
    const h: Harness = createHarness({
      onboardingCompleted: false,
      overrides: {
        emit: async (event, payload) => {
          h.emitted.push({ event, payload });
          if (event === 'overlay:state' && (payload as { state: string }).state === 'processing' && !heldOnce) {
            heldOnce = true;
            await processingHeld;
          }
        },
      },
    });
    expect(await h.controller.startDictation('onboarding')).toBe(true);
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    await h.native.until(() => heldOnce);
    const second = h.controller.startDictation('onboarding');
    await h.native.until(() => h.native.count('start_native_recording') === 2);
    releaseProcessing();
    expect(await second).toBe(true);
    await stop;
    expect(h.native.commands().filter((command) => command.endsWith('_recording'))).toEqual(['start_native_recording', 'stop_native_recording', 'start_native_recording']);
    expect(h.errors()).toEqual([]);
    expect(h.controller.getSnapshot()).toMatchObject({ isRecording: true, isTranscribing: false });
    expectMuteAndEscKept(h);
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(h.errors()).toEqual([]);
    expect(history(h).filter((record) => record.status !== 'success')).toEqual([]);
    expect(h.native.count('stop_native_recording')).toBe(2);
    expect(h.controller.getSnapshot().testText).toBe(STUB_TEXT);
    expect(h.states().slice(-1)).toEqual(['idle']);
    expectPaired(h);
  });

  it('a second cancel while the first is under way adds nothing', async () => {
    const h = await recordingRunning();
    const held = h.native.hold('cancel_native_recording');
    const first = h.controller.handleOverlayAction({ action: 'cancel' });
    const call = await held;
    await h.controller.handleOverlayAction({ action: 'cancel' });
    call.resolve(null);
    await first;
    expect(h.native.count('cancel_native_recording')).toBe(1);
    expect(h.states()).toEqual(['starting', 'recording', 'cancelled']);
    expect(h.sounds).toEqual(['dictation-start', 'dictation-stop']);
  });

  it('a hold press records until the key comes up, then the recording is delivered', async () => {
    const h = createHarness();
    await h.controller.handleHoldRecordStart();
    expect(h.controller.getSnapshot().isRecording).toBe(true);
    expect(h.native.count('stop_native_recording')).toBe(0);
    await h.controller.handleHoldRecordStop();
    expect(history(h).map((record) => [record.text, record.status])).toEqual([[STUB_TEXT, 'success']]);
    expect(h.native.count('insert_text_to_focused')).toBe(1);
  });

  it('a history retry that ends while an overlay action is still handled leaves that action the only one', async () => {
    const h = createHarness();
    h.settings.getState().addTranscription(entry(1, { status: 'success', text: 'older' }));
    h.settings.getState().addTranscription(entry(2, { status: 'failed', text: '' }));
    const held = h.native.hold('insert_text_to_focused');
    const paste = h.controller.handleOverlayAction({ action: 'paste-recent' });
    const call = await held;
    await h.controller.onRetry(history(h)[0]);
    await h.controller.handleOverlayAction({ action: 'start' });
    expect(h.native.count('start_native_recording')).toBe(0);
    call.resolve(null);
    await paste;
    expect(history(h).map((record) => [record.id, record.status])).toEqual([['t-2', 'success'], ['t-1', 'success']]);
    await h.controller.handleOverlayAction({ action: 'start' });
    expect(h.native.count('start_native_recording')).toBe(1);
  });

  it('a hold release during the start stops right after it; the stop is delivered', async () => {
    const h = createHarness();
    const held = h.native.hold('start_native_recording');
    const press = h.controller.handleHoldRecordStart();
    const call = await held;
    await h.controller.handleHoldRecordStop();
    call.resolve(null);
    await press;
    expect(h.native.commands().slice(0, 2)).toEqual(['show_overlay', 'register_esc_cancel']);
    expect(h.native.count('stop_native_recording')).toBe(1);
    expect(uploads()).toHaveLength(1);
    expect(h.states()).toEqual(['starting', 'starting', 'recording', 'processing', 'idle']);
    expect(history(h).map((record) => record.text)).toEqual([STUB_TEXT]);
    expectPaired(h);
  });

  it.each([
    ['while a recording from the overlay runs', async (h: Harness) => void (await h.controller.startDictation('overlay'))],
    [
      'while a cancel is under way',
      async (h: Harness) => {
        await h.controller.startDictation('overlay');
        const held = h.native.hold('cancel_native_recording');
        void h.controller.handleOverlayAction({ action: 'cancel' });
        return held;
      },
    ],
  ])('a hold press %s is dropped', async (_name, before) => {
    const h = createHarness();
    const held = await before(h);
    await h.controller.handleHoldRecordStart();
    expect(h.native.count('show_overlay')).toBe(0);
    expect(h.native.count('start_native_recording')).toBe(1);
    held?.resolve(null);
  });

  it('a hold press during a retry is dropped and its release does nothing', async () => {
    const h = createHarness();
    h.settings.getState().addTranscription(entry(1, { status: 'failed', text: '' }));
    groq.answer(TRANSCRIPTIONS_ROUTE, { json: { text: 'retried' }, delayMs: 150 });
    const retry = h.controller.onRetry(history(h)[0]);
    await groq.waitForRequests(1);
    await h.controller.handleHoldRecordStart();
    await h.controller.handleHoldRecordStop();
    await retry;
    expect(h.native.count('start_native_recording')).toBe(0);
    expect(h.native.count('show_overlay')).toBe(0);
    expect(history(h)[0]).toMatchObject({ id: 't-1', text: 'retried', status: 'success' });
  });

  it('"retry-last" retries an entry with audio in memory, and after a reload starts a new dictation', async () => {
    const storage = memoryStorage();
    const first = createHarness({ storage });
    first.settings.getState().addTranscription(entry(1, { status: 'failed', text: '' }));
    await first.controller.handleOverlayAction({ action: 'retry-last' });
    expect(history(first)[0]).toMatchObject({ id: 't-1', status: 'success', text: STUB_TEXT });
    expect(first.native.count('insert_text_to_focused')).toBe(1);

    first.settings.getState().addTranscription(entry(0, { status: 'failed', text: '' }));
    const reloaded = createHarness({ storage });
    expect(history(reloaded)[0]).toMatchObject({ id: 't-0', status: 'failed' });
    expect(history(reloaded)[0].audioBase64).toBeUndefined();
    await reloaded.controller.handleOverlayAction({ action: 'retry-last' });
    expect(reloaded.native.count('start_native_recording')).toBe(1);
    expect(reloaded.controller.getSnapshot().isRecording).toBe(true);
  });

  it('"retry-last" retries the newest entry that did not succeed, passing over a newer success', async () => {
    const h = createHarness();
    h.settings.getState().addTranscription(entry(2, { status: 'failed', text: '' }));
    h.settings.getState().addTranscription(entry(1, { status: 'success', text: 'kept as it is' }));
    await h.controller.handleOverlayAction({ action: 'retry-last' });
    expect(history(h).map((record) => [record.id, record.status, record.text])).toEqual([
      ['t-1', 'success', 'kept as it is'],
      ['t-2', 'success', STUB_TEXT],
    ]);
  });

  it('"stop" while the overlay\'s start is still being handled is dropped: the recording goes on', async () => {
    const h = createHarness();
    const held = h.native.hold('start_native_recording');
    const start = h.controller.handleOverlayAction({ action: 'start' });
    const call = await held;
    await h.controller.handleOverlayAction({ action: 'stop' });
    call.resolve(null);
    await start;
    expect(h.native.count('stop_native_recording')).toBe(0);
    expect(h.states()).toEqual(['starting', 'recording']);
    expect(h.controller.getSnapshot().isRecording).toBe(true);
  });

  it('"retry-last" before onboarding retries without inserting', async () => {
    const h = createHarness({ onboardingCompleted: false });
    h.settings.getState().addTranscription(entry(1, { status: 'failed', text: '' }));
    await h.controller.handleOverlayAction({ action: 'retry-last' });
    expect(history(h)[0]).toMatchObject({ id: 't-1', status: 'success', text: STUB_TEXT });
    expect(h.native.count('insert_text_to_focused')).toBe(0);
  });

  // Rows list the history newest first; the last column is the text pasted, if any.
  const pasteRecent: [string, Parameters<typeof makeRecord>[1][], string[], string | null][] = [
    ['an empty history', [], ['No transcriptions yet. Record something first.'], null],
    ['only failed entries', [{ status: 'failed' }, { status: 'cancelled' }], ['No successful transcription available to paste.'], null],
    ['a dismissed success behind a failure', [{ status: 'failed' }, { status: 'success', dismissed: true, text: 'older' }], [], 'older'],
    [
      'two successes: the newest one is pasted',
      [{ status: 'failed' }, { status: 'success', text: 'newest' }, { status: 'failed' }, { status: 'success', text: 'older' }],
      [],
      'newest',
    ],
  ];
  it.each(pasteRecent)('"paste-recent" with %s', async (_name, records, errors, pasted) => {
    const h = createHarness();
    records.reverse().forEach((fields, index) => h.settings.getState().addTranscription(makeRecord(10 - index, fields)));
    await h.controller.handleOverlayAction({ action: 'paste-recent' });
    expect(h.errors()).toEqual(errors);
    expect(h.native.calls.filter((call) => call.command === 'insert_text_to_focused').map((call) => call.args)).toEqual(pasted === null ? [] : [{ text: pasted }]);
    expect(h.tracked.map((event) => event.params?.source)).toEqual(pasted === null ? [] : ['recent']);
    if (pasted !== null) {
      expect(h.states()).toEqual(['idle']);
      expect(h.sounds).toEqual(['paste']);
    }
  });

  it('"open-history" switches to the history tab and focuses the window, a refusal ignored', async () => {
    const h = createHarness();
    const shown = vi.fn();
    h.controller.setHistoryTabHandler(shown);
    h.native.answers.focus_main = () => {
      throw 'no window';
    };
    await h.controller.handleOverlayAction({ action: 'open-history' });
    expect(shown).toHaveBeenCalledOnce();
    expect(h.native.commands()).toEqual(['focus_main']);
  });
});

describe('stop', () => {
  it('succeeds in order: processing, preparing, stop, restore, stop cue, upload, insert, idle', async () => {
    const h = await recordingRunning();
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(h.native.commands()).toEqual([
      'register_esc_cancel',
      'mute_other_audio',
      'start_native_recording',
      'stop_native_recording',
      'restore_other_audio',
      'register_esc_cancel',
      'insert_text_to_focused',
      'unregister_esc_cancel',
    ]);
    expect(h.states()).toEqual(['starting', 'recording', 'processing', 'idle']);
    const progress = h.emitted.filter((entry) => entry.event === 'overlay:progress').map((entry) => (entry.payload as { phase: string }).phase);
    expect(progress[0]).toBe('preparing');
    expect(progress).toContain('uploading');
    expect(h.sounds).toEqual(['dictation-start', 'dictation-stop', 'paste']);
    const [entry] = history(h);
    expect(entry).toMatchObject({ text: STUB_TEXT, status: 'success', duration: '0:01', durationSeconds: 1, words: 7, audioMimeType: 'audio/wav' });
    expect(entry.id).toMatch(/^t-\d+$/);
    expect(h.notifications).toEqual([{ title: 'Quillo transcript ready', body: 'Your dictation was pasted into the focused app.' }]);
    // After onboarding the text goes to the focused app only, never into the onboarding's test area.
    expect(h.controller.getSnapshot()).toMatchObject({ isRecording: false, isTranscribing: false, testText: '' });
    const fields = uploads()[0].fields!.map((field) => field.name);
    expect(fields).toEqual(['model', 'file', 'response_format', 'prompt']);
    expect(uploads()[0].headers.authorization).toBe(`Bearer ${TEST_KEY}`);
    expect(await loadRecordingAudio(entry.id)).toMatchObject({ mimeType: 'audio/wav', base64: entry.audioBase64 });
  });

  it('"Recording is empty…" from the native stop: a failed entry, the cue, the overlay and the notification', async () => {
    const h = await recordingRunning();
    h.native.answers.stop_native_recording = () => {
      throw 'Recording is empty. Speak for a moment and try again.';
    };
    await h.controller.handleOverlayAction({ action: 'stop' });
    const message = 'Recording is empty. Speak for a moment and try again.';
    expect(history(h)).toEqual([expect.objectContaining({ status: 'failed', error: message, text: '', duration: '0:00', words: 0 })]);
    expect(history(h)[0].audioBase64).toBeUndefined();
    expect(h.errors()).toEqual([message]);
    expect(h.sounds).toEqual(['dictation-start', 'Notification']);
    expect(h.notifications).toEqual([{ title: 'Quillo transcription failed', body: message }]);
    expect(uploads()).toHaveLength(0);
    expect(h.tracked.map((event) => event.name)).toEqual(['dictation_started', 'recording_failed', 'dictation_failed']);
    expect(h.tracked[1].params).toEqual({ stage: 'recording', error_code: 'unknown', retryable: 'true' });
    expectPaired(h);
  });

  it.each([
    ['succeeds', () => recordingResult()],
    [
      'fails',
      () => {
        throw 'Recording is empty. Speak for a moment and try again.';
      },
    ],
  ])('a cancel while the native stop is held, which then %s, ends silently', async (_name, answer) => {
    const h = await recordingRunning();
    const held = h.native.hold('stop_native_recording');
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    const call = await held;
    await h.native.until(() => h.native.count('cancel_native_recording') === 0);
    const cancel = h.controller.handleOverlayAction({ action: 'cancel' });
    await h.native.until(() => h.native.count('cancel_native_recording') === 1);
    try {
      call.resolve(answer());
    } catch (error) {
      call.reject(error);
    }
    await Promise.all([stop, cancel]);
    expect(uploads()).toHaveLength(0);
    expect(history(h)).toEqual([]);
    expect(h.errors()).toEqual([]);
    expect(h.notifications).toEqual([]);
    expect(h.native.count('insert_text_to_focused')).toBe(0);
    expect(h.sounds).toEqual(['dictation-start', 'dictation-stop']);
    expect(h.states()).toEqual(['starting', 'recording', 'processing', 'cancelled']);
    expect(h.controller.getSnapshot()).toMatchObject({ isRecording: false, isTranscribing: false });
    expectPaired(h);
  });

  it('"audio:recording-error" while recording: cancelled, then the microphone message, no entry', async () => {
    const h = await recordingRunning();
    await h.controller.handleRecordingError();
    expect(h.states()).toEqual(['starting', 'recording', 'cancelled']);
    expect(h.errors()).toEqual(['Microphone disconnected or stopped responding. Check your microphone and try again.']);
    expect(history(h)).toEqual([]);
    expectPaired(h);
  });

  it('"audio:recording-error" without a recording is ignored', async () => {
    const h = createHarness();
    await h.controller.handleRecordingError();
    expect(h.emitted).toEqual([]);
    expect(h.native.calls).toEqual([]);
  });
});

describe('delivery', () => {
  it.each([
    ['inserted', () => null, 'Your dictation was pasted into the focused app.', ['paste'], []],
    [
      'refused',
      () => {
        throw 'Insert failed';
      },
      'Your transcript is ready.',
      [],
      ['Unable to paste into the focused field.'],
    ],
  ])('a paste that is %s: the notification body follows the outcome', async (_name, insert, body, sounds, errors) => {
    const h = await recordingRunning();
    h.native.answers.insert_text_to_focused = insert;
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(h.notifications).toEqual([{ title: 'Quillo transcript ready', body }]);
    expect(h.sounds.filter((sound) => sound === 'paste')).toEqual(sounds);
    expect(h.errors()).toEqual(errors);
    expect(history(h)[0].status).toBe('success');
    expect(h.states().slice(-1)).toEqual(['idle']);
  });

  it('before onboarding the text fills the test area: no insert, no update toast', async () => {
    const evaluation: RemoteControlVerdict = { action: 'soft_update_prompt', targetKey: 'windows:0:2.0.0' };
    const toast = vi.fn(() => true);
    const policy: DictationPolicy = { ...noPolicy(), refreshNow: async () => evaluation, takeSoftUpdateToastAllowance: toast };
    const h = createHarness({ onboardingCompleted: false, overrides: { policy } });
    await h.controller.startDictation('onboarding');
    await h.controller.handleOverlayAction({ action: 'stop' });
    await h.native.until(() => true);
    expect(h.controller.getSnapshot().testText).toBe(STUB_TEXT);
    expect(h.native.count('insert_text_to_focused')).toBe(0);
    expect(history(h)).toHaveLength(1);
    expect(toast).not.toHaveBeenCalled();
    expect(h.emitted.some((entry) => entry.event === 'overlay:update-toast')).toBe(false);
    expect(h.tracked[0]).toEqual({ name: 'dictation_started', params: { origin: 'live', input_mode: 'onboarding' } });
  });

  it('after a pasted dictation a pending soft update shows its toast once', async () => {
    const evaluation: RemoteControlVerdict = { action: 'soft_update_prompt', targetKey: 'windows:0:2.0.0', storeUrl: 'https://quillo.app/download' };
    const allowances = [true, false];
    const policy: DictationPolicy = { ...noPolicy(), refreshNow: async () => evaluation, takeSoftUpdateToastAllowance: () => allowances.shift()! };
    const h = await recordingRunning({ overrides: { policy } });
    await h.controller.handleOverlayAction({ action: 'stop' });
    await h.native.until(() => h.emitted.some((entry) => entry.event === 'overlay:update-toast'));
    expect(h.emitted.filter((entry) => entry.event === 'overlay:update-toast').map((entry) => entry.payload)).toEqual([
      { title: 'Update Available', message: 'A newer version of Quillo is available.', storeUrl: 'https://quillo.app/download' },
    ]);
    expect(h.native.count('show_overlay')).toBe(1);
    expect(h.sounds).toEqual(['dictation-start', 'dictation-stop', 'paste', 'Notification']);
  });

  it.each([
    ['no key stored', ''],
    ['a blank key', '   '],
  ])('%s: no request, a failed entry with the audio', async (_name, apiKey) => {
    const h = await recordingRunning({ apiKey });
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(uploads()).toHaveLength(0);
    expect(history(h)).toEqual([expect.objectContaining({ status: 'failed', error: DICTATION_TEXTS.apiKeyMissing, audioMimeType: 'audio/wav' })]);
    expect(h.errors()).toEqual([DICTATION_TEXTS.apiKeyMissing]);
    expectPaired(h);
  });

  it.each([
    ['silent', { peakLevel: 0 }, 'No audio was detected. Check your microphone and try again.'],
    ['too short', { durationSeconds: 0.005 }, 'The recording is too short. Speak for a moment and try again.'],
  ])('a recording the native side measured as %s is not sent: a failed entry with the reason', async (_name, measured, message) => {
    const h = await recordingRunning();
    h.native.answers.stop_native_recording = () => recordingResult(measured);
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(uploads()).toHaveLength(0);
    expect(history(h)).toEqual([expect.objectContaining({ status: 'failed', error: message, audioMimeType: 'audio/wav' })]);
    expect(h.errors()).toEqual([message]);
  });

  it.each([
    ['answers', 0],
    ['fails once', 1],
  ])('a key read still held when the stop comes, which then %s: the upload waits for it and carries the stored key', async (_name, failKeyReads) => {
    const h = await recordingRunning({ holdKeyReads: true, failKeyReads });
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    await h.native.until(() => h.native.count('register_esc_cancel') === 2);
    expect(uploads()).toHaveLength(0);
    h.keys.release();
    await stop;
    expect(uploads()).toHaveLength(1);
    expect(uploads()[0].headers.authorization).toBe(`Bearer ${TEST_KEY}`);
    expect(history(h)[0].status).toBe('success');
  });

  it('a key typed while protected storage is still being read is sent at once', async () => {
    const h = await recordingRunning({ holdKeyReads: true });
    h.settings.getState().setApiKey('gsk_typedJustNow0123456789');
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(uploads()[0].headers.authorization).toBe('Bearer gsk_typedJustNow0123456789');
    h.keys.release();
  });

  it('a key read that failed at start is tried once more at the request', async () => {
    const h = await recordingRunning({ failKeyReads: 1 });
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(h.keys.reads.filter((name) => name === 'apiKey')).toHaveLength(2);
    expect(uploads()[0].headers.authorization).toBe(`Bearer ${TEST_KEY}`);
  });

  function enhancingHarness(enhance: EnhanceText, activeId = 'polish') {
    const h = createHarness({ overrides: { enhanceText: enhance } });
    h.settings.getState().setEnhancementEnabled(true);
    h.settings.setState({ activeEnhancementTransformId: activeId });
    return h;
  }

  it.each([
    ['ok', async (text: string) => `${text} (polished)`, `${STUB_TEXT} (polished)`, 'polish', 'Polish', []],
    [
      'failed',
      async () => {
        throw new Error('Model overloaded.');
      },
      STUB_TEXT,
      'polish',
      'Polish',
      [{ title: 'Quillo enhancement failed', body: 'Model overloaded. Raw transcript was used.' }],
    ],
    ['for an unknown transform id', async (text: string) => `${text}!`, `${STUB_TEXT}!`, 'gone', 'Polish', []],
  ])('enhancement %s', async (_name, enhance, text, _active, transformName, extraNotes) => {
    const calls: unknown[] = [];
    const h = enhancingHarness(async (raw, keys, options) => {
      calls.push({ keys, mode: options.mode });
      return enhance(raw);
    }, _active);
    await h.controller.startDictation('overlay');
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(h.emitted.filter((entry) => entry.event === 'overlay:transforming').map((entry) => entry.payload)).toEqual([{ transformName }]);
    expect(calls).toEqual([{ keys: { groqApiKey: TEST_KEY, geminiApiKey: '' }, mode: 'polish' }]);
    expect(history(h)[0]).toMatchObject({ text, status: 'success' });
    expect(h.notifications).toEqual([...extraNotes, { title: 'Quillo transcript ready', body: 'Your dictation was pasted into the focused app.' }]);
  });

  it('enhancement switched on while no enhancement engine is wired: the transcript is delivered as it came', async () => {
    const h = createHarness();
    h.settings.getState().setEnhancementEnabled(true);
    await h.controller.startDictation('overlay');
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(history(h)[0]).toMatchObject({ text: STUB_TEXT, status: 'success' });
    expect(h.emitted.some((entry) => entry.event === 'overlay:transforming')).toBe(false);
    expect(h.notifications).toEqual([{ title: 'Quillo transcript ready', body: 'Your dictation was pasted into the focused app.' }]);
  });

  it('a cancel while uploading: the request aborted, a cancelled entry with its audio, no failure', async () => {
    const h = await recordingRunning();
    groq.answer(TRANSCRIPTIONS_ROUTE, { json: { text: 'late' }, delayMs: 2000 });
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    await groq.waitForRequests(1);
    await h.controller.handleOverlayAction({ action: 'cancel' });
    await stop;
    expect(history(h)).toEqual([expect.objectContaining({ status: 'cancelled', error: 'Transcription cancelled', audioMimeType: 'audio/wav', text: '' })]);
    expect(h.tracked.find((event) => event.name === 'transcription_finished')?.params).toMatchObject({ outcome: 'cancelled', error_code: 'cancelled' });
    expect(h.states().slice(-2)).toEqual(['processing', 'cancelled']);
    expect(h.errors()).toEqual([]);
    expect(h.notifications).toEqual([]);
    expect(h.native.count('insert_text_to_focused')).toBe(0);
    expectPaired(h);
  });

  it('a cancel while enhancing keeps the raw transcript, inserts it and ends idle', async () => {
    let entered = () => {};
    const enhancing = new Promise<void>((resolve) => (entered = resolve));
    const h = enhancingHarness(
      (_text, _keys, { signal }) =>
        new Promise((_resolve, reject) => {
          entered();
          signal?.addEventListener('abort', () => reject(Object.assign(new Error('Enhancement cancelled'), { name: 'AbortError' })));
        }),
    );
    await h.controller.startDictation('overlay');
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    await enhancing;
    await h.controller.handleOverlayAction({ action: 'cancel' });
    await stop;
    expect(history(h)).toEqual([expect.objectContaining({ status: 'success', text: STUB_TEXT })]);
    expect(h.native.calls.filter((call) => call.command === 'insert_text_to_focused').map((call) => call.args)).toEqual([{ text: STUB_TEXT }]);
    expect(h.states().slice(-1)).toEqual(['idle']);
    expect(h.notifications).toEqual([]);
    expect(h.tracked).toContainEqual({ name: 'enhancement_finished', params: expect.objectContaining({ outcome: 'cancelled' }) });
    expect(h.tracked).toContainEqual({ name: 'insertion_finished', params: expect.objectContaining({ source: 'dictation', outcome: 'command_succeeded' }) });
    expectPaired(h);
  });
});

describe('a cancel that meets the transcription', () => {
  it('while the key read is held: no request, nothing reported as transcribed, a cancelled entry', async () => {
    const h = await recordingRunning({ holdKeyReads: true });
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    await h.native.until(() => h.native.count('register_esc_cancel') === 2);
    await h.controller.handleOverlayAction({ action: 'cancel' });
    h.keys.release();
    await stop;
    expect(uploads()).toHaveLength(0);
    expect(h.tracked.map((event) => event.name)).toEqual(['dictation_started']);
    expect(history(h)).toEqual([expect.objectContaining({ status: 'cancelled', error: DICTATION_TEXTS.transcriptionCancelled })]);
    expect(h.errors()).toEqual([]);
    expectPaired(h);
  });

  it('a transcript the service still gives after the cancel is dropped: never enhanced, the entry stays cancelled', async () => {
    let answer: (() => void) | null = null;
    const enhanced: string[] = [];
    const h = createHarness({
      overrides: {
        transcribe: () => new Promise((resolve) => (answer = () => resolve({ text: 'too late', duration: '1s', audioBytes: 1, attempts: 1 }))),
        enhanceText: async (text) => (enhanced.push(text), text),
      },
    });
    h.settings.getState().setEnhancementEnabled(true);
    await h.controller.startDictation('overlay');
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    await h.native.until(() => answer !== null);
    await h.controller.handleOverlayAction({ action: 'cancel' });
    answer!();
    await stop;
    expect(history(h)).toEqual([expect.objectContaining({ status: 'cancelled', text: '' })]);
    expect(enhanced).toEqual([]);
    expect(h.emitted.some((entry) => entry.event === 'overlay:transforming')).toBe(false);
    expect(h.native.count('insert_text_to_focused')).toBe(0);
    expect(h.states().slice(-1)).toEqual(['cancelled']);
    expect(h.tracked.some((event) => event.name === 'dictation_completed')).toBe(false);
    expect(h.activations).toBe(0);
  });

  it('a cancel while the delivered text is being inserted adds nothing', async () => {
    const h = await recordingRunning();
    const held = h.native.hold('insert_text_to_focused');
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    const call = await held;
    await h.controller.handleOverlayAction({ action: 'cancel' });
    call.resolve(null);
    await stop;
    expect(history(h).map((record) => record.status)).toEqual(['success']);
    expect(h.states().slice(-1)).toEqual(['idle']);
  });

  it('a second cancel while uploading adds nothing', async () => {
    const h = await recordingRunning();
    groq.answer(TRANSCRIPTIONS_ROUTE, { json: { text: 'late' }, delayMs: 2000 });
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    await groq.waitForRequests(1);
    await h.controller.handleOverlayAction({ action: 'cancel' });
    await h.controller.handleOverlayAction({ action: 'cancel' });
    await stop;
    expect(history(h)).toHaveLength(1);
    expect(h.states().filter((state) => state === 'cancelled')).toHaveLength(1);
  });

  // The enhancer here ignores the abort and answers once the cancel is through.
  async function cancelWhileEnhancing(onboardingCompleted: boolean) {
    let entered = () => {};
    let answer: (text: string) => void = () => {};
    const enhancing = new Promise<void>((resolve) => (entered = resolve));
    const h = createHarness({
      onboardingCompleted,
      overrides: { enhanceText: (text) => new Promise((resolve) => ((answer = () => resolve(`${text} (polished)`)), entered())) },
    });
    h.settings.getState().setEnhancementEnabled(true);
    await h.controller.startDictation(onboardingCompleted ? 'overlay' : 'onboarding');
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    await enhancing;
    await h.controller.handleOverlayAction({ action: 'cancel' });
    // Before the enhancer answers: the window shows no transcription and Esc is let go.
    const escCalls = h.native.commands().filter((command) => command.endsWith('_esc_cancel'));
    expect([h.controller.getSnapshot().isTranscribing, escCalls.at(-1)]).toEqual([false, 'unregister_esc_cancel']);
    answer('');
    await stop;
    return h;
  }

  it('while enhancing, an answer after the cancel is dropped: the raw transcript is delivered once', async () => {
    const h = await cancelWhileEnhancing(true);
    expect(history(h).map((record) => [record.text, record.status])).toEqual([[STUB_TEXT, 'success']]);
    expect(h.controller.getSnapshot().testText).toBe('');
    expect(h.native.calls.filter((call) => call.command === 'insert_text_to_focused').map((call) => call.args)).toEqual([{ text: STUB_TEXT }]);
    expect(h.tracked.some((event) => event.name === 'dictation_completed')).toBe(false);
    expectPaired(h);
  });

  it('while enhancing before onboarding, the raw transcript fills the test area and is not inserted', async () => {
    const h = await cancelWhileEnhancing(false);
    expect(h.controller.getSnapshot().testText).toBe(STUB_TEXT);
    expect(h.native.count('insert_text_to_focused')).toBe(0);
    expect(history(h).map((record) => record.text)).toEqual([STUB_TEXT]);
  });
});

describe('retry', () => {
  it('a cancelled entry comes back as a success under the same id, never inserted', async () => {
    const h = createHarness();
    const record = entry(3, { status: 'cancelled', text: '', error: 'Transcription cancelled', duration: '0:42', durationSeconds: 42 });
    h.settings.getState().addTranscription(record);
    await h.controller.onRetry(record);
    expect(history(h)).toEqual([{ ...record, text: STUB_TEXT, words: 7, status: 'success', error: undefined }]);
    expect(h.native.count('insert_text_to_focused')).toBe(0);
    expect(h.native.count('mute_other_audio')).toBe(0);
    expect(h.sounds).toEqual([]);
    expect(h.states()).toEqual(['processing', 'idle']);
    expect(h.notifications).toEqual([{ title: 'Quillo transcript ready', body: 'Your transcript is ready.' }]);
    expect(h.controller.getSnapshot().testText).toBe('');
    expect(h.tracked.find((event) => event.name === 'dictation_completed')?.params).toMatchObject({ duration_bucket: '31_60s' });
    expect(h.tracked.map((event) => [event.name, event.params?.origin])).toEqual([
      ['transcription_started', 'history_retry'],
      ['transcription_finished', 'history_retry'],
      ['dictation_completed', 'history_retry'],
    ]);
    expectPaired(h);
  });

  it('no audio anywhere: the entry fails with the no-audio text', async () => {
    const h = createHarness();
    const record = makeRecord(4, { status: 'failed', audioBase64: undefined, audioMimeType: undefined, id: 't-never-stored' });
    h.settings.getState().addTranscription(record);
    await h.controller.onRetry(record);
    expect(history(h)[0]).toMatchObject({ status: 'failed', error: 'No saved audio is available for this record.' });
    expect(h.errors()).toEqual(['No saved audio available to retry.']);
    expect(uploads()).toHaveLength(0);
  });

  it('audio from IndexedDB when the entry came from storage', async () => {
    const h = createHarness();
    const record = makeRecord(5, { status: 'failed', audioBase64: undefined, audioMimeType: undefined, id: 't-from-idb' });
    await saveRecordingAudio('t-from-idb', recordingResult().base64Audio, 'audio/wav');
    h.settings.getState().addTranscription(record);
    await h.controller.onRetry(record);
    expect(uploads()).toHaveLength(1);
    expect(uploads()[0].fields!.find((field) => field.name === 'file')?.bytes?.subarray(0, 4).toString()).toBe('RIFF');
    expect(history(h)[0]).toMatchObject({ id: 't-from-idb', status: 'success', text: STUB_TEXT });
  });

  it('a retry cancelled while uploading marks the same entry cancelled, adding none', async () => {
    const h = createHarness();
    const record = entry(7, { status: 'failed', text: '', error: 'Network error' });
    h.settings.getState().addTranscription(record);
    groq.answer(TRANSCRIPTIONS_ROUTE, { json: { text: 'late' }, delayMs: 2000 });
    const retry = h.controller.onRetry(record);
    await groq.waitForRequests(1);
    await h.controller.handleOverlayAction({ action: 'cancel' });
    await retry;
    expect(history(h)).toEqual([{ ...record, status: 'cancelled', error: DICTATION_TEXTS.transcriptionCancelled }]);
    expect(h.states()).toEqual(['processing', 'cancelled']);
    expect(h.errors()).toEqual([]);
    expectPaired(h);
  });

  it('a retry asked for while another transcription is under way is ignored', async () => {
    const h = await recordingRunning();
    const record = entry(8, { status: 'failed', text: '' });
    h.settings.getState().addTranscription(record);
    groq.answer(TRANSCRIPTIONS_ROUTE, { json: { text: 'first' }, delayMs: 300 });
    const stop = h.controller.handleOverlayAction({ action: 'stop' });
    await groq.waitForRequests(1);
    await h.controller.onRetry(record);
    await stop;
    expect(uploads()).toHaveLength(1);
    expect(history(h).map((kept) => [kept.text, kept.status])).toEqual([['first', 'success'], ['', 'failed']]);
  });

  const firstRuns: [string, (h: Harness) => Promise<unknown>][] = [
    [
      'a retry from the history',
      async (h) => {
        const record = entry(9, { status: 'failed', text: '' });
        h.settings.getState().addTranscription(record);
        await h.controller.onRetry(record);
      },
    ],
    ['a dictation from the overlay', async (h) => (await h.controller.handleOverlayAction({ action: 'start' }), h.controller.handleOverlayAction({ action: 'stop' }))],
    ['a dictation held on the key', async (h) => (await h.controller.handleHoldRecordStart(), h.controller.handleHoldRecordStop())],
  ];
  it.each(firstRuns)('once %s ended, the overlay\'s next start is taken', async (_name, run) => {
    const h = createHarness();
    await run(h);
    const starts = h.native.count('start_native_recording');
    await h.controller.handleOverlayAction({ action: 'start' });
    expect(h.native.count('start_native_recording')).toBe(starts + 1);
    expect(h.controller.getSnapshot().isRecording).toBe(true);
  });

  it('a retry with no key stored: the entry fails with the key text, reported as worth retrying, nothing sent', async () => {
    const h = createHarness({ apiKey: '' });
    h.settings.getState().addTranscription(entry(6, { status: 'failed', text: '' }));
    await h.controller.onRetry(history(h)[0]);
    expect(uploads()).toHaveLength(0);
    expect(history(h)[0]).toMatchObject({ status: 'failed', error: 'API key not configured. Set your Groq API key in Settings.' });
    expect(h.errors()).toEqual(['API key not configured. Set your Groq API key in Settings.']);
    expect(h.tracked).toEqual([{ name: 'dictation_failed', params: { stage: 'retry', error_code: 'network_error', retryable: 'true', origin: 'history_retry' } }]);
  });

  it('a failure marks the entry failed with the text and keeps the old text; no sound, no notification', async () => {
    const h = createHarness();
    const record = entry(6, { status: 'success', text: 'kept' });
    h.settings.getState().addTranscription(record);
    groq.answer(TRANSCRIPTIONS_ROUTE, { status: 401, json: { error: { message: 'Invalid API Key' } } });
    await h.controller.onRetry(record);
    const message = 'Your Groq API key is invalid. Update it in Settings and try again.';
    expect(history(h)[0]).toMatchObject({ status: 'failed', error: message, text: 'kept' });
    expect(h.errors()).toEqual([message]);
    expect(h.sounds).toEqual([]);
    expect(h.notifications).toEqual([]);
    expect(h.tracked).toContainEqual({ name: 'dictation_failed', params: { stage: 'retry', error_code: 'invalid_api_key', retryable: 'false', origin: 'history_retry' } });
    expectPaired(h);
  });
});

describe('pairing on every path', () => {
  const endings: [string, (h: Harness) => Promise<void>][] = [
    ['a delivered dictation', async (h) => (await h.controller.startDictation('overlay'), h.controller.handleOverlayAction({ action: 'stop' }))],
    ['a cancelled recording', async (h) => (await h.controller.startDictation('overlay'), h.controller.handleOverlayAction({ action: 'cancel' }))],
    [
      'a failed start',
      async (h) => {
        h.native.answers.start_native_recording = () => {
          throw 'No microphone';
        };
        await h.controller.startDictation('overlay');
      },
    ],
    [
      'a failed stop',
      async (h) => {
        h.native.answers.stop_native_recording = () => {
          throw 'Recording is empty. Speak for a moment and try again.';
        };
        await h.controller.startDictation('overlay');
        await h.controller.handleOverlayAction({ action: 'stop' });
      },
    ],
    ['a lost microphone', async (h) => (await h.controller.startDictation('overlay'), h.controller.handleRecordingError())],
  ];

  it.each(endings)('%s: each mute restored, Esc unregistered last', async (_name, run) => {
    const h = createHarness();
    await run(h);
    expect(h.native.count('mute_other_audio')).toBe(1);
    expectPaired(h);
  });

  it.each(endings)('%s with the mute preference off: neither command called', async (_name, run) => {
    const h = createHarness({ preferences: { muteOtherAudio: false } });
    await run(h);
    expect(h.native.count('mute_other_audio') + h.native.count('restore_other_audio')).toBe(0);
  });

  it('sounds and notifications switched off are read at use', async () => {
    const h = await recordingRunning();
    h.preferences.sounds = false;
    h.preferences.desktopNotifications = false;
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(h.sounds).toEqual(['dictation-start']);
    expect(h.notifications).toEqual([]);
  });
});

describe('ids and native pushes', () => {
  it('two entries in one millisecond keep their own ids and their own audio', async () => {
    const h = createHarness({ now: () => 1_750_000_000_000 });
    const first = recordingResult({ base64Audio: 'Zmlyc3Q=' });
    const second = recordingResult({ base64Audio: 'c2Vjb25k' });
    h.controller.storeTranscriptionRecord(h.controller.makeFailedRecord('one', { ...first, duration: '0:01', durationSeconds: 1 }));
    h.controller.storeTranscriptionRecord(h.controller.makeFailedRecord('two', { ...second, duration: '0:01', durationSeconds: 1 }));
    expect(history(h).map((record) => record.id)).toEqual(['t-1750000000000-2', 't-1750000000000']);
    await vi.waitFor(async () => expect((await loadRecordingAudio('t-1750000000000-2'))?.base64).toBe('c2Vjb25k'));
    expect((await loadRecordingAudio('t-1750000000000'))?.base64).toBe('Zmlyc3Q=');
    const third = h.controller.makeFailedRecord('three', null);
    expect(third.id).toBe('t-1750000000000-3');
  });

  it('the onboarding microphone probe sets the card', async () => {
    const h = createHarness();
    const seen: string[] = [];
    h.controller.subscribe(() => seen.push(h.controller.getSnapshot().micPermissionMessage));
    expect(await h.controller.handleRequestMicPermission()).toBe(true);
    h.native.answers.prepare_native_audio = () => {
      throw 'busy';
    };
    expect(await h.controller.handleRequestMicPermission()).toBe(false);
    expect(seen).toEqual(['Waiting for microphone permission...', 'Microphone permission is ready.', 'Waiting for microphone permission...', 'Microphone access was blocked. Allow Quillo to use your microphone, then try again.']);
  });
});

describe('what a dictation reports', () => {
  const NOW = 1_750_000_000_000;
  // Each reading of the monotonic clock is a second after the one before.
  const steppingClock = () => {
    let reading = 0;
    return () => (reading += 1000);
  };

  it.each([
    ['inserted', () => null, 'command_succeeded', true],
    [
      'refused',
      () => {
        throw 'Insert failed';
      },
      'command_failed',
      false,
    ],
  ])('a dictation whose paste is %s: its analytics events in order', async (_name, insert, outcome, pasted) => {
    const h = await recordingRunning({ overrides: { monotonicNow: steppingClock() } });
    h.native.answers.insert_text_to_focused = insert;
    await h.controller.handleOverlayAction({ action: 'stop' });
    const model = h.settings.getState().model;
    expect(h.tracked).toEqual([
      { name: 'dictation_started', params: { origin: 'live', input_mode: 'overlay' } },
      { name: 'transcription_started', params: { origin: 'live', provider: 'groq', model } },
      { name: 'transcription_finished', params: { origin: 'live', provider: 'groq', model, duration_bucket: '0_5s', latency_ms: 1000, outcome: 'success' } },
      { name: 'insertion_finished', params: { source: 'dictation', outcome, duration_bucket: '0_5s', latency_ms: 1000 } },
      { name: 'dictation_completed', params: { duration_bucket: '0_5s', word_count_bucket: '0_10', pasted, origin: 'live' } },
    ]);
    expect(h.activations).toBe(1);
  });

  it.each([
    ['', 0],
    ['   ', 0],
    [' a transcript with spaces around ', 5],
    ['tabs\tand\nlines  and  runs', 5],
  ])('the history counts %j as %i words', (text, words) => {
    expect(countWords(text)).toBe(words);
  });

  it.each([
    [10, '0_10'],
    [11, '11_50'],
    [50, '11_50'],
    [51, 'over_50'],
  ])('a transcript of %i words counts in the word bucket %s', async (words, bucket) => {
    const h = await recordingRunning();
    groq.answer(TRANSCRIPTIONS_ROUTE, { json: { text: Array.from({ length: words }, (_, index) => `w${index}`).join(' ') } });
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(history(h)[0].words).toBe(words);
    expect(h.tracked.find((event) => event.name === 'dictation_completed')?.params).toMatchObject({ word_count_bucket: bucket });
  });

  it('a failed upload after the recording: the failure is the dictation\'s, not the recording\'s', async () => {
    const h = await recordingRunning({ overrides: { monotonicNow: steppingClock() } });
    groq.answer(TRANSCRIPTIONS_ROUTE, { status: 401, json: { error: { message: 'Invalid API Key' } } });
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(h.tracked.map((event) => event.name)).toEqual(['dictation_started', 'transcription_started', 'transcription_finished', 'dictation_failed']);
    expect(h.tracked[2].params).toEqual({
      origin: 'live',
      provider: 'groq',
      model: h.settings.getState().model,
      duration_bucket: '0_5s',
      latency_ms: 1000,
      outcome: 'failed',
      error_code: 'invalid_api_key',
    });
    expect(h.tracked.at(-1)?.params).toEqual({ stage: 'dictation', error_code: 'invalid_api_key', retryable: 'false', origin: 'live' });
    expect(h.activations).toBe(0);
    expect(history(h)[0]).toMatchObject({ status: 'failed', audioMimeType: 'audio/wav', durationSeconds: 1 });
  });

  it('the overlay is told the audio is being prepared, at the time of the stop', async () => {
    const h = await recordingRunning({ now: () => NOW });
    await h.controller.handleOverlayAction({ action: 'stop' });
    const progress = h.emitted.find((entry) => entry.event === 'overlay:progress');
    expect(progress?.payload).toEqual({ phase: 'preparing', message: 'Preparing audio', startedAt: NOW, updatedAt: NOW });
    expect(history(h)[0].createdAt).toBe(new Date(NOW).toISOString());
  });

  it('a native cancel that fails still ends cancelled, the audio restored, without the stop cue', async () => {
    const h = await recordingRunning();
    h.native.answers.cancel_native_recording = () => {
      throw 'Recorder gone';
    };
    await h.controller.handleOverlayAction({ action: 'cancel' });
    expect(h.states()).toEqual(['starting', 'recording', 'cancelled']);
    expect(h.sounds).toEqual(['dictation-start']);
    expect(h.controller.getSnapshot().isRecording).toBe(false);
    expectPaired(h);
    await h.controller.handleOverlayAction({ action: 'start' });
    expect(h.controller.getSnapshot().isRecording).toBe(true);
  });

  it.each([
    ['"stop"', (h: Harness) => h.controller.handleOverlayAction({ action: 'stop' })],
    ['"cancel"', (h: Harness) => h.controller.handleOverlayAction({ action: 'cancel' })],
    ['a cancel of the recording', (h: Harness) => h.controller.cancelRecording()],
  ])('%s with nothing under way does nothing', async (_name, request) => {
    const h = createHarness();
    await request(h);
    expect(h.emitted).toEqual([]);
    expect(h.native.calls).toEqual([]);
    expect(history(h)).toEqual([]);
  });
});

describe('enhancement inputs', () => {
  const pirate = { id: 'c-1', name: 'Pirate', description: '', mode: 'custom' as const, builtin: false, prompt: 'Talk like a pirate.' };
  type Calls = { text: string; keys: unknown; options: Record<string, unknown> }[];
  async function harnessWith(state: Record<string, unknown>) {
    const calls: Calls = [];
    let reading = 0;
    const h = createHarness({
      overrides: {
        enhanceText: async (text, keys, { signal: _signal, ...options }) => (calls.push({ text, keys, options }), `${text}!`),
        monotonicNow: () => (reading += 1000),
      },
    });
    // The keys as protected storage holds them first, so that their reads replace nothing set here.
    await Promise.all([h.settings.protectedKeys.settled('apiKey'), h.settings.protectedKeys.settled('geminiApiKey')]);
    h.settings.setState({ enhancementEnabled: true, enhancementCustomPrompt: 'Be brief.', ...state });
    return { h, calls };
  }

  it.each([
    [
      'Groq with the active built-in transform and the shared prompt',
      { enhancementProvider: 'groq', groqEnhancementModel: 'llama-test', activeEnhancementTransformId: 'fix-grammar' },
      { provider: 'groq', mode: 'fix-grammar', model: 'llama-test', customPrompt: 'Be brief.' },
      'groq',
      'Fix Grammar',
    ],
    [
      'Gemini with a custom transform\'s own prompt',
      { enhancementProvider: 'gemini', geminiEnhancementModel: 'gemini-test', activeEnhancementTransformId: 'c-1', geminiApiKey: 'AIza-test' },
      { provider: 'gemini', mode: 'custom', model: 'gemini-test', customPrompt: 'Talk like a pirate.' },
      'google',
      'Pirate',
    ],
  ])('%s', async (_name, state, options, provider, transformName) => {
    const { h, calls } = await harnessWith(state);
    h.settings.setState({ enhancementTransforms: [...h.settings.getState().enhancementTransforms, pirate] });
    expect(await h.controller.applyEnhancement('raw text', new AbortController().signal)).toBe('raw text!');
    const geminiApiKey = 'geminiApiKey' in state ? state.geminiApiKey : '';
    expect(calls).toEqual([{ text: 'raw text', keys: { groqApiKey: TEST_KEY, geminiApiKey }, options }]);
    expect(h.emitted).toEqual([{ event: 'overlay:transforming', payload: { transformName } }]);
    expect(h.tracked).toEqual([
      { name: 'enhancement_finished', params: { provider, model: options.model, duration_bucket: '0_5s', latency_ms: 1000, outcome: 'success' } },
    ]);
  });

  it.each([
    ['fails: the raw text is kept and the outcome is a fallback', new Error('Model overloaded.'), 'fallback'],
    ['is aborted: the abort goes on to the caller', Object.assign(new Error('Enhancement cancelled'), { name: 'AbortError' }), 'cancelled'],
  ])('an enhancement that %s', async (_name, error, outcome) => {
    let reading = 0;
    const h = createHarness({ overrides: { enhanceText: async () => Promise.reject(error), monotonicNow: () => (reading += 1000) } });
    h.settings.getState().setEnhancementEnabled(true);
    const enhancing = h.controller.applyEnhancement('raw text', new AbortController().signal);
    if (outcome === 'fallback') expect(await enhancing).toBe('raw text');
    else await expect(enhancing).rejects.toBe(error);
    expect(h.tracked).toEqual([
      { name: 'enhancement_finished', params: { provider: 'groq', model: h.settings.getState().groqEnhancementModel, duration_bucket: '0_5s', latency_ms: 1000, outcome } },
    ]);
  });

  it.each([
    ['enhancement switched off', { enhancementEnabled: false }, 'raw text'],
    ['a blank transcript', {}, '  '],
    ['no transform at all', { enhancementTransforms: [] }, 'raw text'],
  ])('%s: the transcript goes on as it came, nothing asked', async (_name, state, text) => {
    const { h, calls } = await harnessWith(state);
    expect(await h.controller.applyEnhancement(text, new AbortController().signal)).toBe(text);
    expect(calls).toEqual([]);
    expect(h.emitted).toEqual([]);
    expect(h.tracked).toEqual([]);
  });
});

describe('after a delivered dictation', () => {
  it.each([
    ['a soft update whose daily toast was shown', { action: 'soft_update_prompt', targetKey: 'windows:0:2.0.0' }, false, [['windows:0:2.0.0', 1]]],
    ['a soft update naming no build, its toast shown too', { action: 'soft_update_prompt' }, false, [['', 1]]],
    ['no update', { action: 'allow' }, true, []],
  ] as [string, RemoteControlVerdict, boolean, unknown[]][])('%s: the policy is asked afresh, no toast', async (_name, evaluation, allowance, allowancesAsked) => {
    const refreshes: unknown[] = [];
    const asked: unknown[] = [];
    const policy: DictationPolicy = {
      ...noPolicy(),
      refreshNow: async (flags) => (refreshes.push(flags), evaluation),
      takeSoftUpdateToastAllowance: (key, limit) => (asked.push([key, limit]), allowance),
    };
    const h = await recordingRunning({ overrides: { policy } });
    await h.controller.handleOverlayAction({ action: 'stop' });
    await h.native.until(() => refreshes.length === 1);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(refreshes).toEqual([{ forceNetwork: true, ignoreSoftUpdateDismissal: true }]);
    expect(asked).toEqual(allowancesAsked);
    expect(h.emitted.some((entry) => entry.event === 'overlay:update-toast')).toBe(false);
    expect(h.native.count('show_overlay')).toBe(0);
    expect(h.sounds).toEqual(['dictation-start', 'dictation-stop', 'paste']);
  });
});

describe('an overlay or desktop that fails to answer', () => {
  it('a bridge that throws at once for the Esc key: the dictation still runs and is delivered', async () => {
    let native: Harness['native'] | null = null;
    const h = createHarness({
      overrides: {
        invoke: (command, args) => {
          if (command.endsWith('_esc_cancel')) throw new Error('bridge gone');
          return native!.invoke(command, args);
        },
      },
    });
    native = h.native;
    expect(await h.controller.startDictation('overlay')).toBe(true);
    await h.controller.handleOverlayAction({ action: 'stop' });
    expect(history(h)).toEqual([expect.objectContaining({ status: 'success', text: STUB_TEXT })]);
    expect(h.states().slice(-1)).toEqual(['idle']);
  });

  it('a notification that fails changes nothing of the delivery', async () => {
    const h = await recordingRunning({ overrides: { showNotification: () => Promise.reject(new Error('no notification daemon')) } });
    await h.controller.handleOverlayAction({ action: 'stop' });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(history(h)[0].status).toBe('success');
    expect(h.states().slice(-1)).toEqual(['idle']);
  });

  it('an update toast the overlay cannot take is dropped', async () => {
    const evaluation: RemoteControlVerdict = { action: 'soft_update_prompt', targetKey: 'windows:0:2.0.0' };
    const tried: string[] = [];
    const h = await recordingRunning({
      overrides: {
        policy: { ...noPolicy(), refreshNow: async () => evaluation, takeSoftUpdateToastAllowance: () => true },
        emit: async (event) => {
          tried.push(event);
          if (event === 'overlay:update-toast') throw new Error('overlay gone');
        },
      },
    });
    await h.controller.handleOverlayAction({ action: 'stop' });
    await h.native.until(() => tried.includes('overlay:update-toast'));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(history(h)[0].status).toBe('success');
  });
});

describe('status and settings', () => {
  it('listeners hear of a change only when a value changed, and not once unsubscribed', () => {
    const h = createHarness();
    expect(h.controller.getSnapshot()).toEqual({ isRecording: false, isTranscribing: false, micPermission: 'unknown', micPermissionMessage: '', testText: '' });
    const heard: string[] = [];
    const unsubscribe = h.controller.subscribe(() => heard.push(h.controller.getSnapshot().testText));
    h.controller.setTestText('hello');
    h.controller.setTestText('hello');
    unsubscribe();
    h.controller.setTestText('later');
    expect(heard).toEqual(['hello']);
    expect(h.controller.getSnapshot().testText).toBe('later');
  });

  it('the microphone chosen in the overlay\'s menu is stored', () => {
    const h = createHarness();
    h.controller.handleDeviceChanged({ name: 'USB Microphone' });
    expect(h.settings.getState().selectedMicrophone).toBe('USB Microphone');
  });
});

describe('requests that find the controller occupied or idle', () => {
  it('"open-update" opens the store through the policy', async () => {
    const openStore = vi.fn(() => true);
    const h = createHarness({ overrides: { policy: { ...noPolicy(), openStore } } });
    await h.controller.handleOverlayAction({ action: 'open-update' });
    expect(openStore).toHaveBeenCalledOnce();
    expect(h.emitted).toEqual([]);
  });

  it('a retry asked for while recording is ignored: the entry and the recording stay as they are', async () => {
    const h = await recordingRunning();
    h.settings.getState().addTranscription(entry(1, { status: 'failed', text: '' }));
    await h.controller.onRetry(history(h)[0]);
    expect(uploads()).toHaveLength(0);
    expect(history(h)[0]).toMatchObject({ status: 'failed' });
    expect(h.controller.getSnapshot()).toMatchObject({ isRecording: true, isTranscribing: false });
  });
});

describe('failures that carry no text of their own', () => {
  // Each place a failure can surface says what failed in its own words, spelled out here as the
  // user reads them.
  const bare = () => {
    throw new Error('');
  };
  // The speech service's client never fails without a message, so the retry's row brings its own.
  const rows: [string, Partial<DictationDependencies>, (h: Harness) => Promise<void>, (h: Harness) => unknown, unknown][] = [
    [
      'the microphone start',
      {},
      async (h) => {
        h.native.answers.start_native_recording = bare;
        await h.controller.startDictation('overlay');
      },
      (h) => [h.errors(), h.controller.getSnapshot().micPermissionMessage],
      [['Failed to access microphone. Check permission and try again.'], 'Failed to access microphone. Check permission and try again.'],
    ],
    [
      'the native stop',
      {},
      async (h) => {
        await h.controller.startDictation('overlay');
        h.native.answers.stop_native_recording = bare;
        await h.controller.handleOverlayAction({ action: 'stop' });
      },
      (h) => [h.errors(), history(h)[0].error, h.notifications],
      [['Transcription failed'], 'Transcription failed', [{ title: 'Quillo transcription failed', body: 'Transcription failed' }]],
    ],
    [
      'a retried transcription',
      { transcribe: async () => bare() },
      async (h) => {
        h.settings.getState().addTranscription(entry(1, { status: 'failed', text: '' }));
        await h.controller.onRetry(history(h)[0]);
      },
      (h) => [h.errors(), history(h)[0].error],
      [['Unknown error'], 'Unknown error'],
    ],
    [
      'the enhancement',
      { enhanceText: async () => bare() },
      async (h) => {
        h.settings.getState().setEnhancementEnabled(true);
        await h.controller.startDictation('overlay');
        await h.controller.handleOverlayAction({ action: 'stop' });
      },
      (h) => [h.notifications[0], history(h)[0].text],
      [{ title: 'Quillo enhancement failed', body: 'Enhancement failed. Raw transcript was used.' }, STUB_TEXT],
    ],
  ];
  it.each(rows)('%s', async (_name, overrides, run, seen, expected) => {
    const h = createHarness({ overrides });
    await run(h);
    expect(seen(h)).toEqual(expected);
  });
});

describe('while a transcription runs', () => {
  it.each([
    ['a stopped recording', async (h: Harness) => (await h.controller.startDictation('overlay'), h.controller.handleOverlayAction({ action: 'stop' }))],
    [
      'a retried entry',
      async (h: Harness) => {
        h.settings.getState().addTranscription(entry(1, { status: 'failed', text: '' }));
        await h.controller.onRetry(history(h)[0]);
      },
    ],
  ])('the window shows %s as transcribing, and no longer once it is delivered', async (_name, run) => {
    const h = createHarness();
    groq.answer(TRANSCRIPTIONS_ROUTE, { json: { text: 'later' }, delayMs: 150 });
    const done = run(h);
    await groq.waitForRequests(1);
    expect(h.controller.getSnapshot()).toMatchObject({ isRecording: false, isTranscribing: true });
    await done;
    expect(h.controller.getSnapshot().isTranscribing).toBe(false);
    expect(history(h)[0]).toMatchObject({ text: 'later', status: 'success' });
  });
});

describe('what the developer console is told', () => {
  const rows: [string, 'warn' | 'error', unknown[], (h: Harness) => Promise<unknown>][] = [
    [
      'a failed start whose clean-up fails too',
      'warn',
      ['Unable to clean up recording after start failure'],
      async (h) => {
        h.native.answers.start_native_recording = () => {
          throw 'No microphone';
        };
        h.native.answers.cancel_native_recording = () => {
          throw 'Recorder gone';
        };
        await h.controller.startDictation('overlay');
      },
    ],
    [
      'a failed stop',
      'error',
      ['Transcription failed:', 'Recording is empty. Speak for a moment and try again.'],
      async (h) => {
        await h.controller.startDictation('overlay');
        h.native.answers.stop_native_recording = () => {
          throw 'Recording is empty. Speak for a moment and try again.';
        };
        await h.controller.handleOverlayAction({ action: 'stop' });
      },
    ],
    [
      'a failed retry',
      'error',
      ['Retry failed:', expect.objectContaining({ status: 401 })],
      async (h) => {
        h.settings.getState().addTranscription(entry(1, { status: 'failed', text: '' }));
        groq.answer(TRANSCRIPTIONS_ROUTE, { status: 401, json: { error: { message: 'Invalid API Key' } } });
        await h.controller.onRetry(history(h)[0]);
      },
    ],
    [
      'a lost microphone whose cancel cannot reach the overlay',
      'warn',
      ['Unable to handle microphone failure', expect.objectContaining({ message: 'emit failed' })],
      async (h) => {
        await h.controller.startDictation('overlay');
        h.failEmits = true;
        await h.controller.handleRecordingError();
      },
    ],
  ];
  it.each(rows)('%s', async (_name, level, args, run) => {
    const h = createHarness();
    await run(h);
    expect(vi.mocked(console[level]).mock.calls).toEqual([args]);
  });
});
