// The usage analytics client: off until the user opts in, a bounded in-memory queue, batches
// sent through the analytics library (which runs in the analytics frame, see frame.ts), and a
// generation number that makes work begun under an older switch give up. Every failure is
// swallowed: analytics never disturbs the program.
import { DEFAULT_SERVICE_ADDRESSES, serviceAddress } from '../services';
import { openAnalyticsFrame } from './frame';
import type { AnalyticsProjectConfig, AnalyticsSdk, Consent } from './sdk';
import { filterAnalyticsParams, type AnalyticsParams } from './vocabulary';

export interface AnalyticsQueuedEvent {
  name: string;
  params: AnalyticsParams;
  queuedAt: number;
  generation: number;
}

export const ANALYTICS_APP_NAME = 'quillo-analytics';
export const MAX_QUEUED_EVENTS = 100;
export const MAX_QUEUED_UNITS = 64 * 1024;
export const MAX_EVENT_AGE_MS = 60_000;
export const BATCH_SIZE = 20;
export const LOAD_TIME_LIMIT_MS = 5_000;

const GRANTED: Consent = { analytics_storage: 'granted', ad_storage: 'denied', ad_user_data: 'denied', ad_personalization: 'denied' };
const DENIED: Consent = { analytics_storage: 'denied', ad_storage: 'denied', ad_user_data: 'denied', ad_personalization: 'denied' };

declare const __QUILLO_ANALYTICS_PROJECT__: Partial<AnalyticsProjectConfig> | undefined;

function builtProjectConfig(): AnalyticsProjectConfig | null {
  const built = typeof __QUILLO_ANALYTICS_PROJECT__ === 'object' && __QUILLO_ANALYTICS_PROJECT__ ? __QUILLO_ANALYTICS_PROJECT__ : {};
  return built.apiKey && built.projectId && built.appId && built.measurementId ? (built as AnalyticsProjectConfig) : null;
}

// The library runs in the analytics frame, opened at the first load.
let frame: AnalyticsSdk | null = null;
async function openFrameOnce(): Promise<AnalyticsSdk> {
  frame ??= openAnalyticsFrame();
  return frame;
}

interface Loaded {
  sdk: AnalyticsSdk;
  analytics: unknown;
}

let project: AnalyticsProjectConfig | null = builtProjectConfig();
let loadSdk: () => Promise<AnalyticsSdk> = openFrameOnce;
let enabled = false;
let generation = 0;
let queue: AnalyticsQueuedEvent[] = [];
let queuedUnits = 0;
let flushTimer: ReturnType<typeof setTimeout> | null = null;
let pendingLoad: Promise<Loaded | null> | null = null;
let loaded: Loaded | null = null;

// Replaces the project configuration (null: analytics stays off) and the road to the SDK.
export function configureAnalytics(options: { project?: AnalyticsProjectConfig | null; loadSdk?: () => Promise<AnalyticsSdk> }): void {
  if (options.project !== undefined) project = options.project;
  if (options.loadSdk) loadSdk = options.loadSdk;
}

const sizeOf = (name: string, params: AnalyticsParams) => name.length + JSON.stringify(params).length + 48;
const recount = () => {
  queuedUnits = queue.reduce((total, entry) => total + sizeOf(entry.name, entry.params), 0);
};

function clearQueue(): void {
  queue = [];
  queuedUnits = 0;
  if (flushTimer !== null) clearTimeout(flushTimer);
  flushTimer = null;
}

// True while opted in with the SDK loaded.
export function isAnalyticsRunning(): boolean {
  return enabled && loaded !== null;
}

export function trackAnalyticsEvent(name: string, params: AnalyticsParams = {}): void {
  try {
    if (!enabled) return;
    const entry: AnalyticsQueuedEvent = { name, params: filterAnalyticsParams(name, params), queuedAt: Date.now(), generation };
    const size = sizeOf(entry.name, entry.params);
    while (queue.length > 0 && (queue.length >= MAX_QUEUED_EVENTS || queuedUnits + size > MAX_QUEUED_UNITS)) {
      const dropped = queue.shift()!;
      queuedUnits -= sizeOf(dropped.name, dropped.params);
    }
    queue.push(entry);
    queuedUnits += size;
    scheduleAnalyticsFlush();
  } catch {
    // Never disturbs the caller.
  }
}

export function scheduleAnalyticsFlush(): void {
  if (flushTimer !== null || !enabled) return;
  flushTimer = setTimeout(() => {
    flushTimer = null;
    flushAnalyticsQueue().catch(() => undefined);
  }, 0);
}

export async function flushAnalyticsQueue(): Promise<void> {
  if (!enabled) return;
  const now = Date.now();
  queue = queue.filter((entry) => entry.generation === generation && now - entry.queuedAt <= MAX_EVENT_AGE_MS);
  const batch = queue.splice(0, BATCH_SIZE);
  recount();
  if (batch.length === 0) return;
  const handle = await loadAnalytics();
  if (!handle || !enabled) return;
  for (const entry of batch) {
    if (entry.generation !== generation) continue;
    const params = filterAnalyticsParams(entry.name, entry.params);
    try {
      if (entry.name === 'screen_view') {
        handle.sdk.logEvent(handle.analytics, 'screen_view', {
          firebase_screen: String(params.firebase_screen ?? 'unknown'),
          firebase_screen_class: String(params.firebase_screen_class ?? 'desktop'),
        });
      } else {
        handle.sdk.logEvent(handle.analytics, entry.name, params);
      }
    } catch {
      return;
    }
  }
  if (queue.length > 0) scheduleAnalyticsFlush();
}

// The tag's configuration; an overridden collection address (QUILLO_ANALYTICS_BASE_URL) is where
// the tag sends its hits.
function analyticsConfig(): Record<string, string | boolean> {
  const config = { send_page_view: false, allow_google_signals: false, allow_ad_personalization_signals: false };
  const collection = serviceAddress('analytics');
  return collection === DEFAULT_SERVICE_ADDRESSES.analytics ? config : { ...config, transport_url: collection };
}

export function loadAnalytics(): Promise<Loaded | null> {
  if (loaded) return Promise.resolve(loaded);
  if (pendingLoad) return pendingLoad;
  const startedIn = generation;
  const load = (async (): Promise<Loaded | null> => {
    try {
      if (!project) return null;
      const sdk = await loadSdk();
      if (!(await sdk.isSupported()) || !enabled || generation !== startedIn) return null;
      const app = sdk.getApps().find((candidate) => candidate.name === ANALYTICS_APP_NAME) ?? sdk.initializeApp(project, ANALYTICS_APP_NAME);
      sdk.setConsent(GRANTED);
      let analytics: unknown;
      try {
        analytics = sdk.initializeAnalytics(app, { config: analyticsConfig() });
      } catch {
        analytics = sdk.getAnalytics(app); // switched on again: the app's analytics already exists
      }
      if (generation !== startedIn) return null;
      loaded = { sdk, analytics };
      return loaded;
    } catch {
      return null;
    }
  })();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), LOAD_TIME_LIMIT_MS);
  });
  const raced: Promise<Loaded | null> = Promise.race([load, limit]).then((result) => {
    clearTimeout(timer);
    if (pendingLoad === raced) pendingLoad = null;
    return result;
  });
  pendingLoad = raced;
  return raced;
}

export async function applyAnalyticsConsent(on: boolean): Promise<boolean> {
  generation += 1;
  const mine = generation;
  enabled = on;
  if (!on) {
    clearQueue();
    pendingLoad = null;
    const previous = loaded;
    loaded = null;
    if (previous) {
      try {
        previous.sdk.setConsent(DENIED);
        previous.sdk.setAnalyticsCollectionEnabled(previous.analytics, false);
      } catch {
        // Nothing more to do: the instance is forgotten.
      }
    }
    return false;
  }
  const handle = await loadAnalytics();
  if (!handle || !enabled || generation !== mine) {
    if (!handle && generation === mine) {
      enabled = false;
      clearQueue();
    }
    return false;
  }
  try {
    handle.sdk.setConsent(GRANTED);
    handle.sdk.setAnalyticsCollectionEnabled(handle.analytics, true);
  } catch {
    enabled = false;
    clearQueue();
    return false;
  }
  scheduleAnalyticsFlush();
  return true;
}
