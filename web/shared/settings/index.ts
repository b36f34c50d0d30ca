// The settings every window shares. Importing this module creates the window's copy of the store
// and its source id for the enhancement sync.
import { createEnhancementSync, type EnhancementSync } from './enhancementSync';
import { createSettingsStore, type SettingsStore } from './store';
import { createStoredSettingsSync } from './storedSettingsSync';

export const useSettingsStore: SettingsStore = createSettingsStore();

const sync: EnhancementSync = createEnhancementSync(useSettingsStore);

export const windowSourceId = sync.sourceId;
export const applyAndBroadcast = sync.applyAndBroadcast;
export const broadcastEnhancementState = sync.broadcastEnhancementState;
// Each window's root listens for both kinds of change while it is mounted.
const storedSync = createStoredSettingsSync(useSettingsStore, sync.sourceId);
export const listenForSettingsChanges = (): (() => void) => {
  const stopEnhancement = sync.listenForEnhancementSync();
  const stopStored = storedSync.listenForStoredSettings();
  return () => {
    stopEnhancement();
    stopStored();
  };
};
export const listenForEnhancementSync = sync.listenForEnhancementSync;

export { DEFAULT_SETTINGS, createSettingsStore, type SettingsStore, type SettingsStoreOptions } from './store';
export { ENHANCEMENT_SYNC_EVENT, buildEnhancementSyncPayload, createEnhancementSync, type EnhancementSync } from './enhancementSync';
export { SETTINGS_STORAGE_KEY, PERSISTED_HISTORY_LIMIT } from './blob';
export * from './constants';
export * from './languages';
export * from './placement';
export * from './types';
export { resolveActiveTransform, transformsForOverlayMenu } from './transforms';
export { isMacPlatform } from '../hotkeys/platform';
export { DEFAULT_HOTKEYS, migrateMacHotkeys } from '../hotkeys/model';
export { extractGroqKey, maskedKeyLabel, normalizeGeminiKey } from './providerKeys';
