// The road from the main page to the analytics frame: a hidden frame on an origin of its own
// runs the analytics library and the tag it downloads, so neither shares a window with the
// command bridge. The page keeps the queue, the filter and the generation; here each library call
// becomes a message to the frame (sent to the frame's origin only), and the frame's one answer
// (ready, unsupported, failed) is accepted only from that frame and that origin.
import type { AnalyticsSdk } from './sdk';

export type AnalyticsFrameAnswer = 'ready' | 'unsupported' | 'failed';
export type AnalyticsFrameCall = 'initializeApp' | 'initializeAnalytics' | 'setConsent' | 'setAnalyticsCollectionEnabled' | 'logEvent';

export interface AnalyticsFrameMessage {
  call: AnalyticsFrameCall;
  args: unknown[];
}

const ANSWERS: readonly string[] = ['ready', 'unsupported', 'failed'];

declare const __QUILLO_ANALYTICS_FRAME_URL__: string | undefined;

// The frame's address: a build setting, the program's frame origin by default.
export const ANALYTICS_FRAME_URL =
  typeof __QUILLO_ANALYTICS_FRAME_URL__ === 'string' && __QUILLO_ANALYTICS_FRAME_URL__ ? __QUILLO_ANALYTICS_FRAME_URL__ : 'quillo://analytics.localhost/';

export function openAnalyticsFrame(url: string = ANALYTICS_FRAME_URL, host: Document = document): AnalyticsSdk {
  const origin = new URL(url).origin;
  const frame = host.createElement('iframe');
  frame.hidden = true;
  frame.tabIndex = -1;
  frame.setAttribute('aria-hidden', 'true');
  // Scripts and an origin of its own: without allow-same-origin the frame's origin would be
  // opaque, where IndexedDB throws and the library reports itself unsupported.
  frame.setAttribute('sandbox', 'allow-scripts allow-same-origin');
  frame.src = url;
  const view = host.defaultView ?? window;
  const answer = new Promise<AnalyticsFrameAnswer>((resolve) => {
    const onMessage = (event: MessageEvent) => {
      if (event.source !== frame.contentWindow || event.origin !== origin) return;
      const kind = (event.data as { answer?: unknown } | null)?.answer;
      if (typeof kind !== 'string' || !ANSWERS.includes(kind)) return;
      view.removeEventListener('message', onMessage);
      resolve(kind as AnalyticsFrameAnswer);
    };
    view.addEventListener('message', onMessage);
  });
  host.body.append(frame);
  const post = (call: AnalyticsFrameCall, ...args: unknown[]) => frame.contentWindow?.postMessage({ call, args } satisfies AnalyticsFrameMessage, origin);
  const apps: { name: string }[] = [];
  return {
    async isSupported() {
      const kind = await answer;
      if (kind === 'failed') throw new Error('The analytics frame could not start.');
      return kind === 'ready';
    },
    getApps: () => apps,
    initializeApp(config, name) {
      post('initializeApp', config, name);
      const app = { name };
      apps.push(app);
      return app;
    },
    initializeAnalytics(app, options) {
      post('initializeAnalytics', app.name, options);
      return app.name;
    },
    getAnalytics: (app) => app.name,
    setConsent: (consent) => post('setConsent', consent),
    setAnalyticsCollectionEnabled: (_analytics, enabled) => post('setAnalyticsCollectionEnabled', enabled),
    logEvent: (_analytics, name, params) => post('logEvent', name, params),
  };
}
