// Keeps every other setting alike in the open windows, the API keys' stored state included: after
// a window stores its own changes it sends "settings:stored" with the fields it wrote to the blob
// and the names of the keys it stored (never a key itself), and each other window takes the fields
// and reads those keys from protected storage. The fields travel with the message because each
// window's copy of web storage may not show another window's write yet.
// The history and the enhancement group are left out: the main window alone keeps the history,
// and the enhancement group travels with its own merge rules in "enhancement:sync".
import { emit, listenUntilStopped } from '../bridge';
import type { SettingsStore, StoredSettings } from './store';
import { PROTECTED_KEY_NAMES, type ProtectedKeyName, type SettingsData } from './types';

// Stryker disable next-line StringLiteral: sender and listeners share this constant; the name in the real view is the browser test's
export const SETTINGS_STORED_EVENT = 'settings:stored';

interface StoredSettingsPayload extends StoredSettings {
  sourceId: string;
}

const NOT_TAKEN = new Set([
  'transcriptions',
  'enhancementTransforms',
  'activeEnhancementTransformId',
  'hiddenEnhancementTransformIds',
  'deletedEnhancementTransformIds',
  'enhancementEnabled',
  'enhancementProvider',
  'groqEnhancementModel',
  'geminiEnhancementModel',
  'enhancementMode',
  'enhancementCustomPrompt',
]);

// The part of a received payload this window takes in; none for its own or a malformed one.
export function storedSettingsToTake(payload: unknown, ownSourceId: string): StoredSettings | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { sourceId, settings, keys } = payload as Partial<StoredSettingsPayload>;
  if (sourceId === ownSourceId || typeof settings !== 'object' || settings === null || !Array.isArray(keys)) return null;
  const taken: StoredSettings = {
    settings: Object.fromEntries(
      Object.entries(settings).filter(([field]) => !NOT_TAKEN.has(field) && !(PROTECTED_KEY_NAMES as readonly string[]).includes(field)),
    ) as Partial<SettingsData>,
    keys: keys.filter((key): key is ProtectedKeyName => (PROTECTED_KEY_NAMES as readonly string[]).includes(key)),
  };
  return Object.keys(taken.settings).length > 0 || taken.keys.length > 0 ? taken : null;
}

export function createStoredSettingsSync(store: SettingsStore, sourceId: string) {
  store.onStored((stored) => {
    const payload: StoredSettingsPayload = { sourceId, ...stored };
    emit(SETTINGS_STORED_EVENT, payload).catch(() => {
      // Not delivered: the other windows read the change when their page loads again.
    });
  });
  return {
    // Without a bridge this window takes no other window's changes.
    listenForStoredSettings(): () => void {
      return listenUntilStopped<unknown>(SETTINGS_STORED_EVENT, (event) => {
        const taken = storedSettingsToTake(event.payload, sourceId);
        if (taken) store.takeStored(taken);
      });
    },
  };
}
