// What the analytics client needs of the analytics library, the one interface between the client
// (client.ts) and the road that reaches the library (frame.ts), so neither imports the other.
import type { AnalyticsParams } from './vocabulary';

// The analytics project's web configuration: build settings of the operator's project.
export interface AnalyticsProjectConfig {
  apiKey: string;
  authDomain?: string;
  projectId: string;
  storageBucket?: string;
  messagingSenderId?: string;
  appId: string;
  measurementId: string;
}

type ConsentKind = 'analytics_storage' | 'ad_storage' | 'ad_user_data' | 'ad_personalization';
export type Consent = Record<ConsentKind, 'granted' | 'denied'>;

// What the client needs of the SDK (its app and analytics modules), so the road to it can be
// replaced and tests can stand in for it.
export interface AnalyticsSdk {
  isSupported(): Promise<boolean>;
  getApps(): { name: string }[];
  initializeApp(config: AnalyticsProjectConfig, name: string): { name: string };
  initializeAnalytics(app: { name: string }, options: { config: Record<string, string | boolean> }): unknown;
  getAnalytics(app: { name: string }): unknown;
  setConsent(consent: Consent): void;
  setAnalyticsCollectionEnabled(analytics: unknown, enabled: boolean): void;
  logEvent(analytics: unknown, name: string, params: AnalyticsParams): void;
}
