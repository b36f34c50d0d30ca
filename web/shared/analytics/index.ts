// Opt-in usage analytics of the main window. Senders call trackAnalyticsEvent (it never fails,
// and does nothing while the user has not opted in) with durationBucket / analyticsErrorCode for
// their parameters; the transcription delivery calls recordProductActivation after a dictation.
export {
  applyAnalyticsConsent,
  configureAnalytics,
  flushAnalyticsQueue,
  isAnalyticsRunning,
  loadAnalytics,
  scheduleAnalyticsFlush,
  trackAnalyticsEvent,
  type AnalyticsQueuedEvent,
} from './client';
export type { AnalyticsProjectConfig, AnalyticsSdk } from './sdk';
export {
  ANALYTICS_EVENT_PARAMS,
  ANALYTICS_PARAM_RANGES,
  ANALYTICS_PARAM_VALUES,
  analyticsErrorCode,
  durationBucket,
  filterAnalyticsParams,
  type AnalyticsEventName,
  type AnalyticsParams,
} from './vocabulary';
export {
  handleAnalyticsSetting,
  listenForNotesActions,
  recordProductActivation,
  reportScreenView,
  setAnalyticsConsentSource,
  startMainAnalytics,
  type AnalyticsConsentSource,
  type MainScreen,
} from './main';
