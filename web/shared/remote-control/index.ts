// The remote maintenance and update policy client of the main window. Code outside React (the
// dictation controller) reads the provider's evaluation from pageRemoteControl(), the page's one
// policy state, and judges it with isRemoteBlocked / blockedGateTexts.
export type * from './types';
export {
  blockedGateTexts,
  compareVersions,
  defaultRemoteControlConfig,
  evaluateRemoteControl,
  isRemoteBlocked,
  parseRemoteControlConfig,
  remoteControlStatus,
  softUpdateToastTexts,
  updateTargetKey,
} from './evaluate';
export {
  applySoftUpdateDismissal,
  fetchRemoteControlConfig,
  fetchRemoteControlViaWeb,
  refreshRemoteControl,
  resolveCachedEvaluation,
  resolveStartupEvaluation,
} from './fetch';
export { lastCheckedLabel, openStoreUrl } from './links';
export { resolveRemoteControlOptions } from './options';
export { isSoftUpdateDue, recordSoftUpdateDismissal, takeSoftUpdateToastAllowance } from './storage';
export { currentVersionInfo, loadLocalVersionInfo } from './version';
export { createRemoteControlStore, pageRemoteControl, type RemoteControlSnapshot, type RemoteControlStore } from './store';
export { RemoteControlProvider, useRemoteControl, type RemoteControlValue } from './provider';
export { RemoteBlockedScreen } from './RemoteBlockedScreen';
