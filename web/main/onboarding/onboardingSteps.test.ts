// The onboarding's key check against the loopback speech provider, the paste, the microphone
// texts and finishing, with the analytics client over a stand-in SDK.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { MODELS_ROUTE } from '../../test-servers/groq.mjs';
import * as analytics from '../../shared/analytics';
import { startLoopbackServices, type LoopbackServices } from '../../shared/testing/loopbackServices';
import { checkGroqApiKey } from '../../shared/transcription';
import { ONBOARDING_TEXTS, finishOnboarding, microphoneCardTitle, pasteKeyFromClipboard, runKeyCheck, testAreaPlaceholder, type KeyCheckPurpose } from './onboardingSteps';

let services: LoopbackServices;
beforeAll(async () => {
  services = await startLoopbackServices();
});
afterAll(() => services.close());
afterEach(() => services.groq.reset());

async function check(purpose: KeyCheckPurpose, typed: string) {
  const log: string[] = [];
  let stored = typed;
  await runKeyCheck(purpose, {
    apiKey: () => stored,
    writeKey: (key) => ((stored = key), log.push(`key ${key}`)),
    checkGroqApiKey,
    setValidating: (on) => log.push(`validating ${on}`),
    setMessage: (message) => log.push(`message ${message}`),
    startNext: () => log.push('next'),
  });
  return { log, stored };
}

describe('key check', () => {
  it('"Next Step" with an accepted key writes the extracted key and moves on', async () => {
    const { log, stored } = await check('next', 'here: gsk_test ok');
    expect(log).toEqual(['validating true', 'message null', 'key gsk_test', 'next', 'validating false']);
    expect(stored).toBe('gsk_test');
    expect(services.groq.requests.map((request) => [request.route, request.headers.authorization])).toEqual([[MODELS_ROUTE, 'Bearer gsk_test']]);
  });

  it('"Next Step" with a refused key stays with the invalid-key message and keeps the key', async () => {
    const { log, stored } = await check('next', 'gsk_refused');
    expect(log).toEqual(['validating true', 'message null', 'key gsk_refused', `message ${ONBOARDING_TEXTS.keyInvalid}`, 'validating false']);
    expect(stored).toBe('gsk_refused');
  });

  it('"Test Key" with an accepted key says so and stays', async () => {
    const { log } = await check('test', 'gsk_test');
    expect(log).toContain(`message ${ONBOARDING_TEXTS.keyVerified}`);
    expect(log).not.toContain('next');
  });

  it('a provider that fails counts as a refused key', async () => {
    services.groq.answer(MODELS_ROUTE, { status: 503, json: { error: { message: 'down' } } });
    const { log } = await check('test', 'gsk_test');
    expect(log).toContain(`message ${ONBOARDING_TEXTS.keyInvalid}`);
  });

  it('does nothing for a blank key', async () => {
    const { log } = await check('next', '   ');
    expect(log).toEqual([]);
    expect(services.groq.requests).toEqual([]);
  });
});

describe('paste key', () => {
  it.each([
    ['a key inside text', 'export GROQ=gsk_pasted_1;', ['gsk_pasted_1']],
    ['text without a key', '  other text ', ['other text']],
    ['an empty clipboard', '', []],
  ])('%s', async (_name, clipboard, written) => {
    const keys: string[] = [];
    await pasteKeyFromClipboard(async () => clipboard, (key) => keys.push(key));
    expect(keys).toEqual(written);
  });

  it('a refused read changes nothing', async () => {
    const keys: string[] = [];
    await pasteKeyFromClipboard(() => Promise.reject(new Error('denied')), (key) => keys.push(key));
    expect(keys).toEqual([]);
  });
});

describe('texts', () => {
  it.each([
    ['unknown', 'Prepare microphone access'],
    ['checking', 'Requesting microphone access'],
    ['granted', 'Microphone is ready'],
    ['denied', 'Microphone permission needed'],
  ] as const)('microphone card while %s', (permission, title) => {
    expect(microphoneCardTitle(permission)).toBe(title);
  });

  it.each([
    [false, false, 'Press your hotkey, then speak or type something to test...'],
    [true, false, 'Listening...'],
    [true, true, 'Transcribing...'],
    [false, true, 'Transcribing...'],
  ])('test area placeholder recording=%s transcribing=%s', (recording, transcribing, text) => {
    expect(testAreaPlaceholder(recording, transcribing)).toBe(text);
  });
});

describe('finishing', () => {
  const logged: string[] = [];
  beforeAll(() => {
    analytics.configureAnalytics({
      project: { apiKey: 'A'.repeat(39), projectId: 'quillo-test', appId: '1:2:web:3', measurementId: 'G-TEST' },
      loadSdk: async () => ({
        isSupported: async () => true,
        getApps: () => [],
        initializeApp: (_config: unknown, name: string) => ({ name }),
        initializeAnalytics: () => ({}),
        getAnalytics: () => ({}),
        setConsent: () => {},
        setAnalyticsCollectionEnabled: () => {},
        logEvent: (_analytics: unknown, name: string, params: Record<string, unknown>) => void logged.push(`${name} ${JSON.stringify(params)}`),
      }),
    });
  });
  afterEach(async () => {
    logged.length = 0;
    await analytics.applyAnalyticsConsent(false);
  });

  async function finish(consented: boolean, sounds: boolean, key: string) {
    await analytics.applyAnalyticsConsent(consented);
    const steps: string[] = [];
    finishOnboarding({
      soundsOn: () => sounds,
      playSound: (name, enabled) => steps.push(`sound ${name} ${enabled}`),
      completeOnboarding: () => steps.push('complete'),
      apiKey: () => key,
      track: (name, params) => (steps.push(`track ${name}`), analytics.trackAnalyticsEvent(name, params)),
    });
    await analytics.flushAnalyticsQueue();
    return steps;
  }

  it('with consent: sound, completion, then one "onboarding_completed"', async () => {
    expect(await finish(true, true, 'gsk_x')).toEqual(['sound achievement true', 'complete', 'track onboarding_completed']);
    expect(logged).toEqual(['onboarding_completed {"has_api_key":true}']);
  });

  it('without consent nothing is recorded; without sounds nothing plays', async () => {
    expect(await finish(false, false, ' ')).toEqual(['complete', 'track onboarding_completed']);
    expect(logged).toEqual([]);
  });
});
