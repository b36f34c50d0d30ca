// The settings store: one copy per window, hydrated from the shared blob when the page loads and
// written back after every action. The two API keys go to protected storage instead.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { persist } from 'zustand/middleware';
import { DEFAULT_HOTKEYS } from '../hotkeys/model';
import { SETTINGS_BLOB_VERSION, SETTINGS_STORAGE_KEY, SettingsBlob, persistedSettings, type PersistedSettings, type StorageSource } from './blob';
import {
  BUILTIN_TRANSFORMS,
  DEFAULT_ENHANCEMENT_MODE,
  DEFAULT_ENHANCEMENT_PROVIDER,
  DEFAULT_GEMINI_ENHANCEMENT_MODEL,
  DEFAULT_GROQ_ENHANCEMENT_MODEL,
  DEFAULT_TRANSCRIPTION_MODEL,
} from './constants';
import { mergePersistedSettings } from './hydration';
import { AUTO_DETECT_LANGUAGE } from './languages';
import { DEFAULT_OVERLAY_PLACEMENT } from './placement';
import { ProtectedKeys, defaultKeyStorage, type ProtectedKeyStorage } from './protectedKeys';
import {
  addCustomTransform,
  applySyncPayload,
  deleteCustomTransform,
  selectTransform,
  setTransformVisible,
  updateCustomTransform,
} from './transforms';
import { PROTECTED_KEY_NAMES, type ProtectedKeyName, type SettingsData, type SettingsState, type TranscriptionRecord } from './types';

// Fresh copies, so that no two states share a list.
export function defaultSettings(): SettingsData {
  return {
    transcriptions: [],
    apiKey: '',
    model: DEFAULT_TRANSCRIPTION_MODEL,
    language: AUTO_DETECT_LANGUAGE,
    enhancementEnabled: false,
    enhancementProvider: DEFAULT_ENHANCEMENT_PROVIDER,
    enhancementMode: DEFAULT_ENHANCEMENT_MODE,
    groqEnhancementModel: DEFAULT_GROQ_ENHANCEMENT_MODEL,
    geminiEnhancementModel: DEFAULT_GEMINI_ENHANCEMENT_MODEL,
    geminiApiKey: '',
    enhancementCustomPrompt: '',
    enhancementTransforms: BUILTIN_TRANSFORMS.map((transform) => ({ ...transform })),
    activeEnhancementTransformId: DEFAULT_ENHANCEMENT_MODE,
    hiddenEnhancementTransformIds: [],
    deletedEnhancementTransformIds: [],
    overlayPlacement: DEFAULT_OVERLAY_PLACEMENT,
    themeMode: 'light',
    showWordCount: true,
    onboardingCompleted: false,
    hotkey: { ...DEFAULT_HOTKEYS.hotkey },
    holdRecordHotkey: { ...DEFAULT_HOTKEYS.holdRecordHotkey },
    notesHotkey: { ...DEFAULT_HOTKEYS.notesHotkey },
    historyHotkey: { ...DEFAULT_HOTKEYS.historyHotkey },
    polishHotkey: { ...DEFAULT_HOTKEYS.polishHotkey },
    pasteRecentHotkey: { ...DEFAULT_HOTKEYS.pasteRecentHotkey },
    hideForHourHotkey: { ...DEFAULT_HOTKEYS.hideForHourHotkey },
    selectedMicrophone: null,
    analyticsEnabled: false,
  };
}

export const DEFAULT_SETTINGS: Readonly<SettingsData> = defaultSettings();

// What one window stored: fields of the blob with their values, and the names of the keys it put
// in protected storage (never their values).
export interface StoredSettings {
  settings: Partial<SettingsData>;
  keys: ProtectedKeyName[];
}

export type SettingsStore = UseBoundStore<StoreApi<SettingsState>> & {
  // Whether this copy's keys have been read from protected storage (or set here since).
  readonly protectedKeys: ProtectedKeys;
  // Called after this copy stored its own changes.
  onStored(listener: (stored: StoredSettings) => void): void;
  // Another window stored these: the fields are taken as given, the keys read from protected
  // storage, neither written again.
  takeStored(stored: StoredSettings): void;
};

export interface SettingsStoreOptions {
  storage?: StorageSource;
  keyStorage?: ProtectedKeyStorage;
}

function defaultStorage(): Storage | undefined {
  // Stryker disable next-line ConditionalExpression: every page has a window, and the blob takes a throw here for unavailable storage
  return typeof window === 'undefined' ? undefined : window.localStorage;
}

export function createSettingsStore(options: SettingsStoreOptions = {}): SettingsStore {
  const blob = new SettingsBlob(options.storage ?? defaultStorage);
  const keys = new ProtectedKeys(options.keyStorage ?? defaultKeyStorage());

  const useStore = create<SettingsState>()(
    persist<SettingsState, [], [], PersistedSettings>(
      (set, get) => {
        // Every action goes through here: the blob learns which fields this window changed, and
        // a changed key goes to protected storage (also one equal to a value not yet read). The
        // key is stored only once the state holds it: storing makes it known, and a broadcast
        // held back for it goes out at that moment with the state as it then is.
        const change = (patch: Partial<SettingsData>) => {
          const fields = Object.keys(patch);
          if (fields.length === 0) return;
          blob.markChanged(fields);
          const before = get();
          const changedKeys = PROTECTED_KEY_NAMES.filter((name) => {
            const value = patch[name];
            return value !== undefined && (value !== before[name] || !keys.isKnown(name));
          });
          set(patch);
          for (const name of changedKeys) void keys.write(name, patch[name] as string);
        };
        // A change another window made and stored: this copy takes it in memory only. Its keys
        // count as known, so that a read of protected storage still under way cannot replace them.
        const receive = (patch: Partial<SettingsData>) => {
          if (Object.keys(patch).length === 0) return;
          set(patch);
          for (const name of PROTECTED_KEY_NAMES) if (patch[name] !== undefined) keys.received(name);
        };
        const history = (update: (records: TranscriptionRecord[]) => TranscriptionRecord[] | null) => {
          const next = update(get().transcriptions);
          if (next) change({ transcriptions: next });
        };
        const withRecord = (id: string, edit: (record: TranscriptionRecord) => TranscriptionRecord) =>
          history((records) => (records.some((record) => record.id === id) ? records.map((record) => (record.id === id ? edit(record) : record)) : null));
        const select = (id: string) => change(selectTransform(get(), id));

        return {
          ...defaultSettings(),
          addTranscription: (record) =>
            history((records) => (records.some((existing) => existing.id === record.id) ? null : [record, ...records])),
          updateTranscription: (id, patch) => withRecord(id, (record) => ({ ...record, ...patch })),
          deleteTranscription: (id) =>
            history((records) => (records.some((record) => record.id === id) ? records.filter((record) => record.id !== id) : null)),
          dismissTranscription: (id) => withRecord(id, (record) => ({ ...record, dismissed: true })),
          recoverTranscription: (id) => withRecord(id, (record) => ({ ...record, dismissed: false })),
          clearAllTranscriptions: () => change({ transcriptions: [] }),
          setApiKey: (apiKey) => change({ apiKey }),
          setModel: (model) => change({ model }),
          setLanguage: (language) => change({ language }),
          setEnhancementEnabled: (enhancementEnabled) => change({ enhancementEnabled }),
          setEnhancementProvider: (enhancementProvider) => change({ enhancementProvider }),
          setEnhancementMode: (enhancementMode) => change({ enhancementMode }),
          setGroqEnhancementModel: (groqEnhancementModel) => change({ groqEnhancementModel }),
          setGeminiEnhancementModel: (geminiEnhancementModel) => change({ geminiEnhancementModel }),
          setGeminiApiKey: (geminiApiKey) => change({ geminiApiKey }),
          setEnhancementCustomPrompt: (enhancementCustomPrompt) => change({ enhancementCustomPrompt }),
          setOverlayPlacement: (overlayPlacement) => change({ overlayPlacement }),
          setThemeMode: (themeMode) => change({ themeMode }),
          setShowWordCount: (showWordCount) => change({ showWordCount }),
          setHotkey: (hotkey) => change({ hotkey }),
          setHoldRecordHotkey: (holdRecordHotkey) => change({ holdRecordHotkey }),
          setNotesHotkey: (notesHotkey) => change({ notesHotkey }),
          setHistoryHotkey: (historyHotkey) => change({ historyHotkey }),
          setPolishHotkey: (polishHotkey) => change({ polishHotkey }),
          setPasteRecentHotkey: (pasteRecentHotkey) => change({ pasteRecentHotkey }),
          setHideForHourHotkey: (hideForHourHotkey) => change({ hideForHourHotkey }),
          setSelectedMicrophone: (selectedMicrophone) => change({ selectedMicrophone }),
          setAnalyticsEnabled: (analyticsEnabled) => change({ analyticsEnabled }),
          selectEnhancementTransform: select,
          setActiveEnhancementTransformId: select,
          setTransformOverlayVisible: (id, visible) => change(setTransformVisible(get(), id, visible)),
          addCustomEnhancementTransform: (input) => change(addCustomTransform(get(), input)),
          updateCustomEnhancementTransform: (id, input) => change(updateCustomTransform(get(), id, input)),
          deleteCustomEnhancementTransform: (id) => change(deleteCustomTransform(get(), id)),
          syncEnhancementState: (payload) => receive(applySyncPayload(get(), payload)),
          syncOverlayPlacement: (overlayPlacement) => receive({ overlayPlacement }),
          syncStoredSettings: (patch) => receive(patch),
          completeOnboarding: () => change({ onboardingCompleted: true }),
          resetStore: () => change(defaultSettings()),
        };
      },
      {
        name: SETTINGS_STORAGE_KEY,
        version: SETTINGS_BLOB_VERSION,
        storage: blob,
        partialize: persistedSettings,
        merge: (stored, current) => mergePersistedSettings(stored, current),
      },
    ),
  );
  blob.watchHistory(() => useStore.getState().transcriptions);

  // Keys an earlier version left in the blob move into protected storage; the blob is written
  // again without them once they are there. The others are read from protected storage.
  const legacy = blob.legacyKeys();
  for (const name of PROTECTED_KEY_NAMES) {
    const value = legacy[name];
    if (value === undefined) {
      keys.load(name, (stored) => useStore.setState({ [name]: stored }));
      continue;
    }
    void keys.write(name, value).then((moved) => {
      if (!moved) return;
      blob.legacyKeyMoved(name, value);
      blob.setItem(SETTINGS_STORAGE_KEY, { state: persistedSettings(useStore.getState()), version: SETTINGS_BLOB_VERSION });
    });
  }

  const onStored = (listener: (stored: StoredSettings) => void) => {
    blob.watchWrites((written) => listener({ settings: written as Partial<SettingsData>, keys: [] }));
    keys.onStored((name) => listener({ settings: {}, keys: [name] }));
  };
  const takeStored = ({ settings, keys: storedKeys }: StoredSettings) => {
    const patch = { ...settings };
    for (const name of PROTECTED_KEY_NAMES) delete patch[name];
    useStore.getState().syncStoredSettings(patch);
    for (const name of storedKeys) keys.reload(name, (value) => useStore.getState().syncStoredSettings({ [name]: value }));
  };

  return Object.assign(useStore, { protectedKeys: keys, onStored, takeStored });
}
