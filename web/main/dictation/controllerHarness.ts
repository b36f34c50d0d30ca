// The dictation controller in tests: a native side whose every command can be held open, the real
// native recording client over it, a real settings store over memory storage with protected
// keys whose reads can be held, the real transcription client against the loopback speech stub,
// IndexedDB from fake-indexeddb, the policy client switched off, and recorded emits, analytics
// events, sounds and notifications.
import { createNativeRecordingClient, type RecordingResult } from '../../shared/recording';
import { createSettingsStore, type SettingsStore } from '../../shared/settings/store';
import type { ProtectedKeyStorage } from '../../shared/settings/protectedKeys';
import { transcribeAudio } from '../../shared/transcription';
import { wavBase64 } from '../../shared/testing/audioFixtures';
import { createDictationController, type DictationController, type DictationDependencies } from './controller';
import { loadRecordingAudio, saveRecordingAudio } from './recordedAudioStore';
import { createRemoteControlStore } from '../../shared/remote-control/store';
import type { AnalyticsParams } from './services';
import type { DictationPreferences } from './preferences';

export const TEST_KEY = 'gsk_dictationTestKey0123456789';

interface Held {
  resolve(value?: unknown): void;
  reject(reason: unknown): void;
}

export function recordingResult(overrides: Partial<RecordingResult> = {}): RecordingResult {
  const base64Audio = wavBase64(16000);
  return { base64Audio, mimeType: 'audio/wav', byteSize: 32044, peakLevel: 0.5, durationSeconds: 1, ...overrides };
}

// The program's commands: answered at once, unless a test holds the next call of one.
export function fakeNative() {
  const calls: { command: string; args?: Record<string, unknown> }[] = [];
  const holds = new Map<string, ((held: Held) => void)[]>();
  const answers: Record<string, (args?: Record<string, unknown>) => unknown> = {
    stop_native_recording: () => recordingResult(),
  };
  const waiters: (() => void)[] = [];
  const invoke = <T>(command: string, args?: Record<string, unknown>): Promise<T> => {
    calls.push({ command, args });
    for (const waiter of waiters.splice(0)) waiter();
    const hold = holds.get(command)?.shift();
    if (hold) return new Promise<T>((resolve, reject) => hold({ resolve: resolve as (value?: unknown) => void, reject }));
    try {
      const answer = answers[command];
      return Promise.resolve((answer ? answer(args) : null) as T);
    } catch (error) {
      return Promise.reject(error);
    }
  };
  return {
    calls,
    answers,
    invoke,
    commands: () => calls.map((call) => call.command),
    count: (command: string) => calls.filter((call) => call.command === command).length,
    // The next call of the command waits; the promise resolves to its handle once it is made.
    hold(command: string): Promise<Held> {
      return new Promise((handed) => {
        const queue = holds.get(command) ?? [];
        queue.push(handed);
        holds.set(command, queue);
      });
    },
    async until(predicate: () => boolean): Promise<void> {
      for (let turn = 0; turn < 2000 && !predicate(); turn += 1) await new Promise((resolve) => setTimeout(resolve, 1));
      if (!predicate()) throw new Error(`condition not reached; calls: ${calls.map((call) => call.command).join(', ')}`);
    },
  };
}

export type FakeNative = ReturnType<typeof fakeNative>;

export function memoryStorage(): Storage {
  const values = new Map<string, string>();
  return {
    get length() {
      return values.size;
    },
    clear: () => values.clear(),
    getItem: (key) => values.get(key) ?? null,
    key: (index) => [...values.keys()][index] ?? null,
    removeItem: (key) => void values.delete(key),
    setItem: (key, value) => void values.set(key, String(value)),
  };
}

// Protected keys in a map; reads wait while held, and fail while failReads counts down.
export function heldKeyStorage(initial: Record<string, string>) {
  const values = new Map(Object.entries(initial));
  let held: Promise<void> | null = null;
  let releaseHeld = () => {};
  const control = {
    failReads: 0,
    reads: [] as string[],
    hold() {
      held = new Promise((resolve) => (releaseHeld = () => ((held = null), resolve())));
    },
    release: () => releaseHeld(),
  };
  const storage: ProtectedKeyStorage = {
    async get(name) {
      control.reads.push(name);
      if (held) await held;
      if (control.failReads > 0) {
        control.failReads -= 1;
        throw new Error('Protected storage is locked');
      }
      return values.get(name) ?? null;
    },
    async set(name, value) {
      values.set(name, value);
    },
    async remove(name) {
      values.delete(name);
    },
  };
  return { storage, control };
}

export interface HarnessOptions {
  onboardingCompleted?: boolean;
  apiKey?: string;
  holdKeyReads?: boolean;
  failKeyReads?: number;
  preferences?: Partial<DictationPreferences>;
  overrides?: Partial<DictationDependencies>;
  storage?: Storage;
  now?: () => number;
}

export interface Harness {
  controller: DictationController;
  native: FakeNative;
  settings: SettingsStore;
  keys: ReturnType<typeof heldKeyStorage>['control'];
  emitted: { event: string; payload: unknown }[];
  states: () => string[];
  errors: () => string[];
  sounds: string[];
  notifications: { title: string; body: string }[];
  tracked: { name: string; params?: AnalyticsParams }[];
  // Deliveries that counted the product as used.
  activations: number;
  preferences: DictationPreferences;
  failEmits: boolean;
}

export function createHarness(options: HarnessOptions = {}): Harness {
  const native = fakeNative();
  const { storage: keyStorage, control } = heldKeyStorage(options.apiKey === undefined ? { apiKey: TEST_KEY } : options.apiKey ? { apiKey: options.apiKey } : {});
  if (options.holdKeyReads) control.hold();
  control.failReads = options.failKeyReads ?? 0;
  const storage = options.storage ?? memoryStorage();
  const settings = createSettingsStore({ storage: () => storage, keyStorage });
  if (options.onboardingCompleted ?? true) settings.getState().completeOnboarding();
  const recording = createNativeRecordingClient({ invoke: native.invoke });
  const harness = {
    native,
    settings,
    keys: control,
    emitted: [] as Harness['emitted'],
    sounds: [] as string[],
    notifications: [] as Harness['notifications'],
    tracked: [] as Harness['tracked'],
    activations: 0,
    preferences: { sounds: true, muteOtherAudio: true, desktopNotifications: true, ...options.preferences },
    failEmits: false,
  } as Harness;
  harness.states = () => harness.emitted.filter((entry) => entry.event === 'overlay:state').map((entry) => (entry.payload as { state: string }).state);
  harness.errors = () => harness.emitted.filter((entry) => entry.event === 'overlay:error').map((entry) => (entry.payload as { message: string }).message);
  harness.controller = createDictationController({
    invoke: native.invoke,
    emit: async (event, payload) => {
      if (harness.failEmits) throw new Error('emit failed');
      harness.emitted.push({ event, payload });
    },
    recording,
    settings,
    transcribe: (audio, mimeType, key, transcribeOptions) => transcribeAudio(audio, mimeType, key, transcribeOptions, { retryJitterMs: () => 0, waitBeforeRetry: async () => {} }),
    enhanceText: null,
    // The policy client switched off: the built-in document, which allows every start.
    policy: createRemoteControlStore({ enabled: false }),
    analytics: { track: (name, params) => void harness.tracked.push({ name, params }), recordProductActivation: () => void (harness.activations += 1) },
    playSound: (name, enabled) => {
      if (enabled) harness.sounds.push(name);
    },
    saveRecordingAudio,
    loadRecordingAudio,
    showNotification: async (title, body) => void harness.notifications.push({ title, body }),
    preferences: () => harness.preferences,
    ...(options.now && { now: options.now }),
    ...options.overrides,
  });
  return harness;
}

// What every dictation that ended must leave behind: each mute followed by a restore, and Esc
// unregistered last.
export function pairingViolations(native: FakeNative): string[] {
  const problems: string[] = [];
  let muted = false;
  for (const command of native.commands()) {
    if (command === 'mute_other_audio') muted = true;
    if (command === 'restore_other_audio') muted = false;
  }
  if (muted) problems.push('a mute without a later restore');
  const esc = native.commands().filter((command) => command.endsWith('_esc_cancel'));
  if (esc.length > 0 && esc[esc.length - 1] !== 'unregister_esc_cancel') problems.push(`last Esc call is ${esc[esc.length - 1]}`);
  return problems;
}
