// The shapes the settings store keeps and the windows exchange.
import type { HotkeyConfig } from '../hotkeys/types';

export type { HotkeyConfig } from '../hotkeys/types';

export type EnhancementMode = 'polish' | 'prompt-engineer' | 'email-writer' | 'fix-grammar' | 'todo-list' | 'custom';

export type EnhancementProvider = 'groq' | 'gemini';

export type OverlayPlacement = 'bottom-center' | 'top-center' | 'left-center' | 'right-center';

export type ThemeMode = 'light' | 'dark';

export interface EnhancementTransform {
  id: string;
  name: string;
  description: string;
  mode: EnhancementMode;
  builtin: boolean;
  // The user's prompt of a transform of mode "custom".
  prompt?: string;
  // Absent counts as true.
  showInOverlayMenu?: boolean;
}

// One dictation history entry. The store itself only cares for `id`, `dismissed` and
// `audioBase64`; every other field is kept as it is.
export interface TranscriptionRecord {
  id: string;
  text: string;
  duration: string;
  durationSeconds: number;
  words: number;
  createdAt: string;
  status: 'success' | 'failed' | 'cancelled';
  audioBase64?: string;
  audioMimeType?: string;
  error?: string;
  dismissed?: boolean;
}

// The 28 data fields of the store.
export interface SettingsData {
  transcriptions: TranscriptionRecord[];
  apiKey: string;
  model: string;
  language: string;
  enhancementEnabled: boolean;
  enhancementProvider: EnhancementProvider;
  enhancementMode: EnhancementMode;
  groqEnhancementModel: string;
  geminiEnhancementModel: string;
  geminiApiKey: string;
  enhancementCustomPrompt: string;
  enhancementTransforms: EnhancementTransform[];
  activeEnhancementTransformId: string;
  hiddenEnhancementTransformIds: string[];
  deletedEnhancementTransformIds: string[];
  overlayPlacement: OverlayPlacement;
  themeMode: ThemeMode;
  showWordCount: boolean;
  onboardingCompleted: boolean;
  hotkey: HotkeyConfig;
  holdRecordHotkey: HotkeyConfig;
  notesHotkey: HotkeyConfig;
  historyHotkey: HotkeyConfig;
  polishHotkey: HotkeyConfig;
  pasteRecentHotkey: HotkeyConfig;
  hideForHourHotkey: HotkeyConfig;
  selectedMicrophone: string | null;
  analyticsEnabled: boolean;
}

// The two fields kept in protected per-user storage, never in web storage.
export type ProtectedKeyName = 'apiKey' | 'geminiApiKey';
export const PROTECTED_KEY_NAMES: readonly ProtectedKeyName[] = ['apiKey', 'geminiApiKey'];

// "enhancement:sync": the enhancement group of the sending window right after its change.
export interface EnhancementSyncPayload {
  sourceId: string;
  enhancementTransforms: EnhancementTransform[];
  activeEnhancementTransformId: string;
  hiddenEnhancementTransformIds: string[];
  deletedEnhancementTransformIds: string[];
  enhancementEnabled: boolean;
  enhancementProvider: EnhancementProvider;
  groqEnhancementModel: string;
  geminiEnhancementModel: string;
  geminiApiKey: string;
  enhancementMode: EnhancementMode;
  enhancementCustomPrompt: string;
}

export interface TransformInput {
  name: string;
  prompt: string;
  description: string;
}

export interface SettingsActions {
  addTranscription(record: TranscriptionRecord): void;
  updateTranscription(id: string, patch: Partial<TranscriptionRecord>): void;
  deleteTranscription(id: string): void;
  dismissTranscription(id: string): void;
  recoverTranscription(id: string): void;
  clearAllTranscriptions(): void;
  setApiKey(value: string): void;
  setModel(value: string): void;
  setLanguage(value: string): void;
  setEnhancementEnabled(value: boolean): void;
  setEnhancementProvider(value: EnhancementProvider): void;
  setEnhancementMode(value: EnhancementMode): void;
  setGroqEnhancementModel(value: string): void;
  setGeminiEnhancementModel(value: string): void;
  setGeminiApiKey(value: string): void;
  setEnhancementCustomPrompt(value: string): void;
  setOverlayPlacement(value: OverlayPlacement): void;
  setThemeMode(value: ThemeMode): void;
  setShowWordCount(value: boolean): void;
  setHotkey(value: HotkeyConfig): void;
  setHoldRecordHotkey(value: HotkeyConfig): void;
  setNotesHotkey(value: HotkeyConfig): void;
  setHistoryHotkey(value: HotkeyConfig): void;
  setPolishHotkey(value: HotkeyConfig): void;
  setPasteRecentHotkey(value: HotkeyConfig): void;
  setHideForHourHotkey(value: HotkeyConfig): void;
  setSelectedMicrophone(value: string | null): void;
  setAnalyticsEnabled(value: boolean): void;
  selectEnhancementTransform(id: string): void;
  setActiveEnhancementTransformId(id: string): void;
  setTransformOverlayVisible(id: string, visible: boolean): void;
  addCustomEnhancementTransform(input: TransformInput): void;
  updateCustomEnhancementTransform(id: string, input: TransformInput): void;
  deleteCustomEnhancementTransform(id: string): void;
  syncEnhancementState(payload: EnhancementSyncPayload): void;
  // The placement the main window stored and sent ("overlay:placement-changed"), taken in here.
  syncOverlayPlacement(value: OverlayPlacement): void;
  // Fields another window stored ("settings:stored"), taken in here without being written again.
  syncStoredSettings(patch: Partial<SettingsData>): void;
  completeOnboarding(): void;
  resetStore(): void;
}

export type SettingsState = SettingsData & SettingsActions;
