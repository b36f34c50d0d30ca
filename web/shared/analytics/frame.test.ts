// Both ends of the analytics frame's messages: the page side accepts the frame's answer only from
// that frame and its origin and posts every library call to that origin alone; the frame side
// obeys only its parent from the page's origin and filters each event again.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { openAnalyticsFrame } from './frame';
import { createAnalyticsFrameHost, startAnalyticsFrame, type FrameLibrary } from './frameHost';

const FRAME_URL = 'https://analytics.test:8443/';
const FRAME_ORIGIN = 'https://analytics.test:8443';
const PAGE_ORIGIN = 'quillo://localhost';
const WINDOWS_PAGE_ORIGIN = 'http://quillo.localhost';

afterEach(() => {
  document.body.innerHTML = '';
});

function frameMessage(source: MessageEventSource | null, origin: string, data: unknown) {
  window.dispatchEvent(new MessageEvent('message', { source, origin, data }));
}

describe('the page side', () => {
  function opened() {
    const sdk = openAnalyticsFrame(FRAME_URL);
    const frame = document.querySelector('iframe')!;
    const posted = vi.spyOn(frame.contentWindow!, 'postMessage').mockImplementation(() => {});
    return { sdk, frame, posted };
  }

  it('opens one hidden frame with scripts and an origin of its own', () => {
    const { frame } = opened();
    expect(frame.src).toBe(FRAME_URL);
    expect(frame.hidden).toBe(true);
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin');
  });

  it.each([
    ['ready', true],
    ['unsupported', false],
  ])('the answer "%s" of the frame itself decides whether the library runs', async (answer, supported) => {
    const { sdk, frame } = opened();
    const result = sdk.isSupported();
    frameMessage(window, FRAME_ORIGIN, { answer: 'ready' }); // another window
    frameMessage(frame.contentWindow, 'https://elsewhere.test', { answer: 'ready' }); // another origin
    frameMessage(frame.contentWindow, FRAME_ORIGIN, { answer: 'maybe' });
    frameMessage(frame.contentWindow, FRAME_ORIGIN, { answer });
    expect(await result).toBe(supported);
  });

  it('"failed" fails the load', async () => {
    const { sdk, frame } = opened();
    frameMessage(frame.contentWindow, FRAME_ORIGIN, { answer: 'failed' });
    await expect(sdk.isSupported()).rejects.toThrow('The analytics frame could not start.');
  });

  it('every library call becomes one message to the frame origin', () => {
    const { sdk, posted } = opened();
    const app = sdk.initializeApp({ apiKey: 'k', projectId: 'p', appId: 'a', measurementId: 'G-1' }, 'quillo-analytics');
    expect(sdk.getApps()).toEqual([app]);
    const analytics = sdk.initializeAnalytics(app, { config: { send_page_view: false } });
    sdk.setConsent({ analytics_storage: 'granted', ad_storage: 'denied', ad_user_data: 'denied', ad_personalization: 'denied' });
    sdk.logEvent(analytics, 'dictation_started', { origin: 'live' });
    sdk.setAnalyticsCollectionEnabled(analytics, false);
    expect(posted.mock.calls.map(([message, origin]) => [(message as { call: string }).call, origin])).toEqual([
      ['initializeApp', FRAME_ORIGIN],
      ['initializeAnalytics', FRAME_ORIGIN],
      ['setConsent', FRAME_ORIGIN],
      ['logEvent', FRAME_ORIGIN],
      ['setAnalyticsCollectionEnabled', FRAME_ORIGIN],
    ]);
    expect(posted.mock.calls[3][0]).toEqual({ call: 'logEvent', args: ['dictation_started', { origin: 'live' }] });
  });
});

function fakeLibrary(supported = true) {
  const calls: unknown[][] = [];
  const apps: { name: string }[] = [];
  const library: FrameLibrary = {
    isSupported: async () => supported,
    getApps: () => apps,
    initializeApp: (config, name) => {
      calls.push(['initializeApp', config, name]);
      const app = { name };
      apps.push(app);
      return app;
    },
    initializeAnalytics: () => {
      calls.push(['initializeAnalytics']);
      if (calls.filter((call) => call[0] === 'initializeAnalytics').length > 1) throw new Error('already initialized');
      return 'analytics';
    },
    getAnalytics: () => 'analytics again',
    setConsent: (consent) => void calls.push(['setConsent', consent]),
    setAnalyticsCollectionEnabled: (analytics, on) => void calls.push(['collection', analytics, on]),
    logEvent: (analytics, name, params) => void calls.push(['logEvent', analytics, name, params]),
  };
  return { library, calls };
}

describe('the frame side', () => {
  const parent = {} as MessageEventSource;
  const message = (data: unknown, source: MessageEventSource | null = parent, origin = PAGE_ORIGIN) => ({ source, origin, data });

  it('obeys only its parent from the page origin, and filters every event again', () => {
    const { library, calls } = fakeLibrary();
    const host = createAnalyticsFrameHost(library, parent, [PAGE_ORIGIN]);
    expect(host.handle(message({ call: 'initializeApp', args: [{ projectId: 'p' }, 'quillo-analytics'] }))).toBe(true);
    expect(host.handle(message({ call: 'initializeAnalytics', args: ['quillo-analytics', { config: {} }] }))).toBe(true);
    expect(host.handle(message({ call: 'logEvent', args: ['dictation_started', { origin: 'live' }] }, {} as MessageEventSource))).toBe(false);
    expect(host.handle(message({ call: 'logEvent', args: ['dictation_started', { origin: 'live' }] }, parent, 'https://elsewhere.test'))).toBe(false);
    expect(host.handle(message('not a call'))).toBe(false);
    host.handle(
      message({
        call: 'logEvent',
        args: ['transcription_finished', { latency_ms: 600_001, provider: 'groq', model: 'm'.repeat(121), outcome: 'success', transcript: 'secret words' }],
      }),
    );
    host.handle(message({ call: 'setAnalyticsCollectionEnabled', args: [false] }));
    expect(calls).toEqual([
      ['initializeApp', { projectId: 'p' }, 'quillo-analytics'],
      ['initializeAnalytics'],
      ['logEvent', 'analytics', 'transcription_finished', { provider: 'groq', outcome: 'success' }],
      ['collection', 'analytics', false],
    ]);
  });

  it('switched on again it reuses the app and the analytics instance', () => {
    const { library, calls } = fakeLibrary();
    const host = createAnalyticsFrameHost(library, parent, [PAGE_ORIGIN]);
    for (let round = 0; round < 2; round += 1) {
      host.handle(message({ call: 'initializeApp', args: [{ projectId: 'p' }, 'quillo-analytics'] }));
      host.handle(message({ call: 'initializeAnalytics', args: ['quillo-analytics', { config: {} }] }));
    }
    host.handle(message({ call: 'logEvent', args: ['app_started', { app_version: '1.0.4' }] }));
    expect(calls.filter((call) => call[0] === 'initializeApp')).toHaveLength(1);
    expect(calls.at(-1)).toEqual(['logEvent', 'analytics again', 'app_started', { app_version: '1.0.4' }]);
  });

  it('obeys a parent from any of the pages\' origins it was given, and no other', () => {
    const { library, calls } = fakeLibrary();
    const host = createAnalyticsFrameHost(library, parent, [PAGE_ORIGIN, WINDOWS_PAGE_ORIGIN]);
    expect(host.handle(message({ call: 'setConsent', args: [{ analytics_storage: 'granted' }] }, parent, WINDOWS_PAGE_ORIGIN))).toBe(true);
    expect(host.handle(message({ call: 'setConsent', args: [{ analytics_storage: 'denied' }] }, parent, 'http://elsewhere.localhost'))).toBe(false);
    expect(calls).toEqual([['setConsent', { analytics_storage: 'granted' }]]);
  });

  it.each([
    ['ready', async () => fakeLibrary(true).library],
    ['unsupported', async () => fakeLibrary(false).library],
    ['failed', async () => Promise.reject(new Error('no library'))],
  ])('its start answers "%s" to the pages\' origins alone', async (answer, load) => {
    const parentWindow = { postMessage: vi.fn() } as unknown as Window;
    expect(await startAnalyticsFrame(load, parentWindow, [PAGE_ORIGIN, WINDOWS_PAGE_ORIGIN])).toBe(answer);
    expect(vi.mocked(parentWindow.postMessage).mock.calls).toEqual([
      [{ answer }, PAGE_ORIGIN],
      [{ answer }, WINDOWS_PAGE_ORIGIN],
    ]);
  });
});
