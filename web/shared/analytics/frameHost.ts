// The analytics frame's side: the library runs here, on the frame's own origin. Only messages of
// the parent window from one of the pages' origins are obeyed; every event's parameters are
// filtered again before the library sees them.
import type { AnalyticsFrameAnswer, AnalyticsFrameMessage } from './frame';
import { filterAnalyticsParams } from './vocabulary';

// What the frame needs of the library (its app and analytics modules).
export interface FrameLibrary {
  isSupported(): Promise<boolean>;
  getApps(): { name: string }[];
  initializeApp(config: Record<string, unknown>, name: string): { name: string };
  initializeAnalytics(app: { name: string }, options: Record<string, unknown>): unknown;
  getAnalytics(app: { name: string }): unknown;
  setConsent(consent: Record<string, string>): void;
  setAnalyticsCollectionEnabled(analytics: unknown, enabled: boolean): void;
  logEvent(analytics: unknown, name: string, params: Record<string, unknown>): void;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

export interface AnalyticsFrameHost {
  // Handles one message event; false when it was not the page's.
  handle(event: Pick<MessageEvent, 'source' | 'origin' | 'data'>): boolean;
}

export function createAnalyticsFrameHost(library: FrameLibrary, parent: MessageEventSource, pageOrigins: readonly string[]): AnalyticsFrameHost {
  let app: { name: string } | null = null;
  let analytics: unknown = null;
  const run = ({ call, args }: AnalyticsFrameMessage) => {
    switch (call) {
      case 'initializeApp': {
        const [config, name] = args;
        if (!isRecord(config) || typeof name !== 'string') return;
        app = library.getApps().find((candidate) => candidate.name === name) ?? library.initializeApp(config, name);
        return;
      }
      case 'initializeAnalytics': {
        const [, options] = args;
        if (!app || !isRecord(options)) return;
        try {
          analytics = library.initializeAnalytics(app, options);
        } catch {
          analytics = library.getAnalytics(app); // switched on again: it exists already
        }
        return;
      }
      case 'setConsent':
        if (isRecord(args[0])) library.setConsent(args[0] as Record<string, string>);
        return;
      case 'setAnalyticsCollectionEnabled':
        if (analytics !== null && typeof args[0] === 'boolean') library.setAnalyticsCollectionEnabled(analytics, args[0]);
        return;
      case 'logEvent': {
        const [name, params] = args;
        if (analytics !== null && typeof name === 'string') library.logEvent(analytics, name, filterAnalyticsParams(name, isRecord(params) ? params : {}));
        return;
      }
    }
  };
  return {
    handle(event) {
      if (event.source !== parent || !pageOrigins.includes(event.origin)) return false;
      const message = event.data as AnalyticsFrameMessage | null;
      if (!isRecord(message) || typeof message.call !== 'string' || !Array.isArray(message.args)) return false;
      try {
        run(message);
      } catch {
        // The library's failure stays in the frame; the page's queue carries on.
      }
      return true;
    },
  };
}

// The frame's start: load the library, say whether it can run, then obey the page. The answer
// goes to each of the pages' origins: only the parent's own takes it.
export async function startAnalyticsFrame(
  loadLibrary: () => Promise<FrameLibrary>,
  parent: Window,
  pageOrigins: readonly string[],
  frameWindow: Window = window,
): Promise<AnalyticsFrameAnswer> {
  let answer: AnalyticsFrameAnswer = 'failed';
  try {
    const library = await loadLibrary();
    if (await library.isSupported()) {
      const host = createAnalyticsFrameHost(library, parent, pageOrigins);
      frameWindow.addEventListener('message', (event) => void host.handle(event));
      answer = 'ready';
    } else {
      answer = 'unsupported';
    }
  } catch {
    answer = 'failed';
  }
  for (const origin of pageOrigins) parent.postMessage({ answer }, origin);
  return answer;
}
