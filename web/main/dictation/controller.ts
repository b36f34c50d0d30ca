// The main window's dictation: one controller per page, a plain object outside React. It turns
// overlay actions, the hold-to-record key and the onboarding's requests into recordings, hands
// each recording to the transcription, keeps the history and inserts the text. Overlapping
// requests are kept apart by flags: a busy flag (actions are dropped, never queued), a generation
// counter (an operation that waited gives up when another took over) and a cancel-in-progress
// flag. Its status values are published through subscribe/getSnapshot.
import type { InvokeCommand, NativeRecordingClient, RecordedAudio, TranscriptionProgress } from '../../shared/recording';
import type { SettingsStore } from '../../shared/settings/store';
import type { TranscriptionRecord } from '../../shared/settings/types';
import type { TranscriptionOptions, TranscriptionResult } from '../../shared/transcription';
import { summarizeTranscriptionError } from '../../shared/transcription/errors';
import { abortError } from '../../shared/recording/abort';
import type { StoredRecording } from './recordedAudioStore';
import type { SoundName } from './sounds';
import type { DictationPreferences } from './preferences';
import { createRecordIdMaker } from './recordIds';
import {
  analyticsErrorCode,
  blockedGateTexts,
  durationBucket,
  isAbortError,
  isRemoteBlocked,
  softUpdateToastTexts,
  type DictationAnalytics,
  type DictationPolicy,
  type EnhanceText,
} from './services';

export type DictationOrigin = 'overlay' | 'onboarding';
export type MicPermission = 'unknown' | 'checking' | 'granted' | 'denied';
export type OverlayState = 'idle' | 'starting' | 'recording' | 'processing' | 'cancelled';
export type OverlayAction = 'start' | 'stop' | 'cancel' | 'retry-last' | 'open-update' | 'paste-recent' | 'open-history';

export interface DictationStatus {
  isRecording: boolean;
  isTranscribing: boolean;
  micPermission: MicPermission;
  micPermissionMessage: string;
  testText: string;
}

export interface DictationOptions {
  pasteAfter: boolean;
  updateOnboardingText: boolean;
  existingTranscriptionId?: string;
}

// A recording on its way to the speech service; a retry knows no peak level or byte size.
export interface DeliveryAudio {
  base64Audio: string;
  mimeType: string;
  duration: string;
  durationSeconds: number;
  byteSize?: number;
  peakLevel?: number | null;
}

type SessionPhase = 'transcribing' | 'enhancing' | 'idle';

interface DictationSession {
  controller: AbortController;
  phase: SessionPhase;
  recorded: DeliveryAudio;
  options: DictationOptions;
  existingTranscriptionId?: string;
  cancelled: boolean;
  rawText?: string;
}

export type TranscribeAudio = (base64Audio: string, mimeType: string, apiKey: string, options: TranscriptionOptions) => Promise<TranscriptionResult>;

export interface DictationDependencies {
  invoke: InvokeCommand;
  emit: (event: string, payload?: unknown) => Promise<void>;
  recording: Pick<
    NativeRecordingClient,
    'startNativeRecording' | 'stopNativeRecording' | 'cancelNativeRecording' | 'isNativeRecordingActive' | 'requestNativeAudioPermission'
  >;
  settings: SettingsStore;
  transcribe: TranscribeAudio;
  // Null while no enhancement engine is wired: transcripts are delivered as they come.
  enhanceText: EnhanceText | null;
  policy: DictationPolicy;
  analytics: DictationAnalytics;
  playSound: (name: SoundName, enabled: boolean) => void;
  // Readies the sound output for a cue that may soon come.
  wakeSounds?: (enabled: boolean) => void;
  saveRecordingAudio: (id: string, base64: string, mimeType: string) => Promise<void>;
  loadRecordingAudio: (id: string) => Promise<StoredRecording | null>;
  showNotification: (title: string, body: string) => Promise<void>;
  preferences: () => DictationPreferences;
  now?: () => number;
  monotonicNow?: () => number;
}

export const DICTATION_TEXTS = {
  microphoneFailed: 'Failed to access microphone. Check permission and try again.',
  transcriptionFailed: 'Transcription failed',
  transcriptionFailedTitle: 'Quillo transcription failed',
  microphoneLost: 'Microphone disconnected or stopped responding. Check your microphone and try again.',
  noTranscriptions: 'No transcriptions yet. Record something first.',
  noSuccessfulTranscription: 'No successful transcription available to paste.',
  waitingForPermission: 'Waiting for microphone permission...',
  permissionReady: 'Microphone permission is ready.',
  permissionBlocked: 'Microphone access was blocked. Allow Quillo to use your microphone, then try again.',
  apiKeyMissing: 'API key not configured. Set your Groq API key in Settings.',
  transcriptionCancelled: 'Transcription cancelled',
  // Stryker disable next-line StringLiteral: the message of an abort, which every caller ends on quietly
  enhancementCancelled: 'Enhancement cancelled',
  transcriptReadyTitle: 'Quillo transcript ready',
  pastedBody: 'Your dictation was pasted into the focused app.',
  readyBody: 'Your transcript is ready.',
  enhancementFailedTitle: 'Quillo enhancement failed',
  enhancementFailed: 'Enhancement failed.',
  rawTranscriptUsed: 'Raw transcript was used.',
  pasteFailed: 'Unable to paste into the focused field.',
  noSavedAudioRecord: 'No saved audio is available for this record.',
  noSavedAudioOverlay: 'No saved audio available to retry.',
  unknownError: 'Unknown error',
} as const;

export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed === '' ? 0 : trimmed.split(/\s+/).length;
}

function wordCountBucket(words: number): string {
  if (words <= 10) return '0_10';
  if (words <= 50) return '11_50';
  return 'over_50';
}

// A failure's text for the user: its own message, a thrown text unchanged, else the fallback.
function failureMessage(error: unknown, fallback: string): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error && error.message) return error.message;
  return fallback;
}

export function createDictationController(deps: DictationDependencies) {
  const now = deps.now ?? Date.now;
  const monotonicNow = deps.monotonicNow ?? (() => performance.now());
  const { invoke, recording, settings, analytics, policy } = deps;
  const nextRecordId = createRecordIdMaker(now);

  let recordingActive = false;
  let dictationGeneration = 0;
  let cancelInProgress = false;
  let dictationBusy = false;
  // Stryker disable next-line BooleanLiteral: every hold press sets it before anything reads it
  let holdReleased = false;
  let activeSession: DictationSession | null = null;
  // The newest start that got past the gate. A start that gave up undoes its own steps only while
  // no newer start is under way: a native cancel would also cancel that start's queued native
  // start, and a restore would undo its mute.
  let newestStart = 0;
  let showHistoryTab: () => void = () => {};

  let status: DictationStatus = { isRecording: false, isTranscribing: false, micPermission: 'unknown', micPermissionMessage: '', testText: '' };
  const statusListeners = new Set<() => void>();
  function setStatus(patch: Partial<DictationStatus>): void {
    const next = { ...status, ...patch };
    if ((Object.keys(patch) as (keyof DictationStatus)[]).every((key) => next[key] === status[key])) return;
    status = next;
    for (const listener of [...statusListeners]) listener();
  }
  function setRecordingActive(active: boolean): void {
    recordingActive = active;
    setStatus({ isRecording: active });
  }

  const sounds = () => deps.preferences().sounds;
  const play = (name: SoundName) => deps.playSound(name, sounds());
  // Commands whose outcome does not change the course: not waited for, failure ignored.
  const fireAndForget = (command: string, args?: Record<string, unknown>) => {
    try {
      void invoke(command, args).catch(() => undefined);
    } catch {
      // A bridge that throws at once is as good as one that rejects.
    }
  };
  const registerEsc = () => fireAndForget('register_esc_cancel');
  const unregisterEsc = () => fireAndForget('unregister_esc_cancel');
  const sendState = (state: OverlayState) => deps.emit('overlay:state', { state });
  const sendError = (message: string) => deps.emit('overlay:error', { message });
  const notify = (title: string, body: string) => {
    if (!deps.preferences().desktopNotifications) return;
    void deps.showNotification(title, body).catch(() => undefined);
  };
  const settingsState = () => settings.getState();
  const onboardingCompleted = () => settingsState().onboardingCompleted;
  const originNow = (): DictationOrigin => (onboardingCompleted() ? 'overlay' : 'onboarding');
  const stopOptionsNow = (): DictationOptions => ({ pasteAfter: onboardingCompleted(), updateOnboardingText: !onboardingCompleted() });

  async function muteOtherAudioIfEnabled(): Promise<void> {
    if (!deps.preferences().muteOtherAudio) return;
    await invoke('mute_other_audio').catch(() => undefined);
  }

  async function restoreOtherAudioIfEnabled(): Promise<void> {
    if (!deps.preferences().muteOtherAudio) return;
    await invoke('restore_other_audio').catch(() => undefined);
  }

  // The speech key as stored: protected storage answers asynchronously, so a dictation right
  // after the page started waits for the read (and has a failed read tried once more).
  async function readApiKey(): Promise<string> {
    const keys = settings.protectedKeys;
    if (!keys.isKnown('apiKey')) await keys.settled('apiKey');
    if (!keys.isKnown('apiKey')) {
      keys.retryFailedLoad('apiKey');
      await keys.settled('apiKey');
    }
    return settingsState().apiKey;
  }

  function checkDictationAllowed(origin: DictationOrigin): boolean {
    const evaluation = policy.evaluation();
    if (!isRemoteBlocked(evaluation)) return true;
    const { title, message } = blockedGateTexts(evaluation);
    play('popo-lock');
    if (origin === 'overlay') {
      void deps.emit('overlay:update-required', { title, message, storeUrl: evaluation.storeUrl ?? null }).catch(() => undefined);
    } else {
      setStatus({ micPermission: 'denied', micPermissionMessage: message });
    }
    return false;
  }

  async function startDictation(origin: DictationOrigin): Promise<boolean> {
    if (cancelInProgress) {
      await sendState('cancelled');
      return false;
    }
    if (recordingActive) return true;
    const generation = ++dictationGeneration;
    let nativeStartTried = false;
    try {
      if (!checkDictationAllowed(origin)) return false;
      newestStart = generation;
      deps.wakeSounds?.(sounds());
      setRecordingActive(true);
      registerEsc();
      await sendState('starting');
      await muteOtherAudioIfEnabled();
      if (dictationGeneration !== generation || !recordingActive) {
        // Stryker disable next-line ConditionalExpression: the stop or cancel that took over restores the audio after this start's mute went out
        if (newestStart === generation) await restoreOtherAudioIfEnabled();
        return false;
      }
      nativeStartTried = true;
      await recording.startNativeRecording();
      if (dictationGeneration !== generation || !recordingActive) {
        // A newer start's native start closes the capture this one left open.
        if (newestStart === generation) {
          await recording.cancelNativeRecording().catch(() => undefined);
          await restoreOtherAudioIfEnabled();
        }
        return false;
      }
      setStatus({ micPermission: 'granted', micPermissionMessage: '' });
      play('dictation-start');
      analytics.track('dictation_started', { origin: 'live', input_mode: origin === 'onboarding' ? 'onboarding' : 'overlay' });
      await sendState('recording');
      return true;
    } catch (error) {
      if (dictationGeneration !== generation) return false;
      const message = failureMessage(error, DICTATION_TEXTS.microphoneFailed);
      setRecordingActive(false);
      try {
        if (nativeStartTried || recording.isNativeRecordingActive()) {
          await recording.cancelNativeRecording().catch(() => console.warn('Unable to clean up recording after start failure'));
        }
        await restoreOtherAudioIfEnabled();
        setStatus({ micPermission: 'denied', micPermissionMessage: message });
        await sendError(message);
      } finally {
        analytics.track('recording_failed', { stage: 'recording', error_code: analyticsErrorCode(error), retryable: 'true' });
        unregisterEsc();
      }
      return false;
    }
  }

  async function stopDictation(options: DictationOptions): Promise<void> {
    if (!recordingActive) return;
    const generation = ++dictationGeneration;
    setRecordingActive(false);
    let recorded: RecordedAudio | null = null;
    // A cancel that came in while the recording was being stopped owns the outcome: it has
    // restored the audio and told the overlay, so whatever the native stop then gives (text or
    // a failure) is dropped. So does a newer start, which also owns the Esc key then.
    const cancelledMeanwhile = () => dictationGeneration !== generation;
    // The native stop takes its place in the queue now: a start that comes while the overlay is
    // told would otherwise queue its native start first, and this stop would end that recording.
    const nativeStop = recording.stopNativeRecording();
    nativeStop.catch(() => undefined);
    try {
      setStatus({ isTranscribing: true });
      await sendState('processing');
      const startedAt = now();
      await deps.emit('overlay:progress', { phase: 'preparing', message: 'Preparing audio', startedAt, updatedAt: startedAt } satisfies TranscriptionProgress);
      try {
        recorded = await nativeStop;
      } catch (error) {
        if (cancelledMeanwhile()) return;
        throw error;
      }
      if (cancelledMeanwhile()) return;
      await restoreOtherAudioIfEnabled();
      play('dictation-stop');
      await transcribeAndDeliver(recorded, options);
    } catch (error) {
      if (isAbortError(error)) return;
      await restoreOtherAudioIfEnabled();
      play('Notification');
      console.error('Transcription failed:', error);
      const message = failureMessage(error, DICTATION_TEXTS.transcriptionFailed);
      const summary = summarizeTranscriptionError(error);
      const retryable = summary.retryable ? 'true' : 'false';
      if (!recorded) analytics.track('recording_failed', { stage: 'recording', error_code: analyticsErrorCode(error), retryable });
      analytics.track('dictation_failed', { stage: 'dictation', error_code: summary.category, retryable, origin: 'live' });
      storeTranscriptionRecord(makeFailedRecord(message, recorded));
      await sendError(message);
      notify(DICTATION_TEXTS.transcriptionFailedTitle, message);
    } finally {
      if (!cancelledMeanwhile()) unregisterEsc();
      activeSession = null;
      setStatus({ isTranscribing: false });
    }
  }

  async function cancelRecording(): Promise<void> {
    if (cancelInProgress || !(recordingActive || recording.isNativeRecordingActive())) return;
    cancelInProgress = true;
    dictationGeneration += 1;
    setRecordingActive(false);
    unregisterEsc();
    try {
      try {
        await recording.cancelNativeRecording();
        await restoreOtherAudioIfEnabled();
        play('dictation-stop');
      } catch {
        await restoreOtherAudioIfEnabled();
      }
    } finally {
      try {
        await sendState('cancelled');
      } finally {
        cancelInProgress = false;
      }
    }
  }

  async function cancelDictation(): Promise<void> {
    if (recordingActive || recording.isNativeRecordingActive()) {
      await cancelRecording();
      return;
    }
    await cancelSession();
  }

  function storeTranscriptionRecord(record: TranscriptionRecord): void {
    settingsState().addTranscription(record);
    // Stryker disable next-line LogicalOperator: every record made here carries both or neither
    if (record.audioBase64 && record.audioMimeType) {
      void deps.saveRecordingAudio(record.id, record.audioBase64, record.audioMimeType).catch(() => undefined);
    }
  }

  function newRecord(fields: Pick<TranscriptionRecord, 'text' | 'status'> & Partial<TranscriptionRecord>, recorded: DeliveryAudio | null): TranscriptionRecord {
    const createdAt = now();
    return {
      id: nextRecordId(settingsState().transcriptions.map((record) => record.id)),
      text: fields.text,
      duration: recorded?.duration ?? '0:00',
      durationSeconds: recorded?.durationSeconds ?? 0,
      words: countWords(fields.text),
      createdAt: new Date(createdAt).toISOString(),
      status: fields.status,
      ...(recorded && { audioBase64: recorded.base64Audio, audioMimeType: recorded.mimeType }),
      // Stryker disable next-line ConditionalExpression: a key set to undefined reads, and stores as JSON, as an absent one
      ...(fields.error !== undefined && { error: fields.error }),
    };
  }

  function makeFailedRecord(message: string, recorded: DeliveryAudio | null): TranscriptionRecord {
    return newRecord({ text: '', status: 'failed', error: message }, recorded);
  }

  // The delivered text into the history: the retried entry changes in place, else a new entry.
  function saveDelivered(session: DictationSession, text: string): void {
    if (session.existingTranscriptionId) {
      settingsState().updateTranscription(session.existingTranscriptionId, { text, words: countWords(text), status: 'success', error: undefined });
    } else {
      storeTranscriptionRecord(newRecord({ text, status: 'success' }, session.recorded));
    }
  }

  async function pasteIntoFocusedApp(text: string, source: 'dictation' | 'recent' = 'dictation'): Promise<boolean> {
    const startedAt = monotonicNow();
    const timing = () => {
      const elapsed = monotonicNow() - startedAt;
      return { duration_bucket: durationBucket(elapsed / 1000), latency_ms: Math.round(elapsed) };
    };
    try {
      await invoke('insert_text_to_focused', { text });
    } catch {
      analytics.track('insertion_finished', { source, outcome: 'command_failed', ...timing() });
      await sendError(DICTATION_TEXTS.pasteFailed);
      return false;
    }
    play('paste');
    analytics.track('insertion_finished', { source, outcome: 'command_succeeded', ...timing() });
    return true;
  }

  async function applyEnhancement(text: string, signal: AbortSignal): Promise<string> {
    const state = settingsState();
    if (!deps.enhanceText || !state.enhancementEnabled || text.trim() === '') return text;
    const transform = state.enhancementTransforms.find((entry) => entry.id === state.activeEnhancementTransformId) ?? state.enhancementTransforms[0];
    if (!transform) return text;
    await deps.emit('overlay:transforming', { transformName: transform.name });
    const provider = state.enhancementProvider;
    const model = provider === 'gemini' ? state.geminiEnhancementModel : state.groqEnhancementModel;
    const startedAt = monotonicNow();
    const finished = (outcome: string) => {
      const elapsed = monotonicNow() - startedAt;
      analytics.track('enhancement_finished', {
        provider: provider === 'gemini' ? 'google' : 'groq',
        model,
        duration_bucket: durationBucket(elapsed / 1000),
        latency_ms: Math.round(elapsed),
        outcome,
      });
    };
    try {
      const enhanced = await deps.enhanceText(
        text,
        { groqApiKey: state.apiKey, geminiApiKey: state.geminiApiKey },
        { provider, mode: transform.mode, model, customPrompt: transform.prompt || state.enhancementCustomPrompt, signal },
      );
      finished('success');
      return enhanced;
    } catch (error) {
      if (isAbortError(error)) {
        finished('cancelled');
        throw error;
      }
      finished('fallback');
      notify(DICTATION_TEXTS.enhancementFailedTitle, `${failureMessage(error, DICTATION_TEXTS.enhancementFailed)} ${DICTATION_TEXTS.rawTranscriptUsed}`);
      return text;
    }
  }

  async function transcribeAndDeliver(recorded: DeliveryAudio, options: DictationOptions): Promise<void> {
    const { model, language } = settingsState();
    const origin = options.existingTranscriptionId ? 'history_retry' : 'live';
    const session: DictationSession = {
      controller: new AbortController(),
      phase: 'transcribing',
      recorded,
      options,
      existingTranscriptionId: options.existingTranscriptionId,
      cancelled: false,
    };
    // Stryker disable next-line LogicalOperator: only a cancel aborts the session's signal, and it sets the flag with it
    const isCancelled = () => session.cancelled || session.controller.signal.aborted;
    activeSession = session;
    registerEsc();
    const apiKey = await readApiKey();
    if (isCancelled()) throw abortError(DICTATION_TEXTS.transcriptionCancelled);
    if (apiKey.trim() === '') throw new Error(DICTATION_TEXTS.apiKeyMissing);

    analytics.track('transcription_started', { origin, provider: 'groq', model });
    const startedAt = monotonicNow();
    const timing = () => {
      const elapsed = monotonicNow() - startedAt;
      return { duration_bucket: durationBucket(elapsed / 1000), latency_ms: Math.round(elapsed) };
    };
    let transcript: string;
    try {
      const result = await deps.transcribe(recorded.base64Audio, recorded.mimeType, apiKey, {
        model,
        language,
        signal: session.controller.signal,
        audioDurationSeconds: recorded.durationSeconds,
        peakLevel: recorded.peakLevel,
        byteSize: recorded.byteSize,
        onProgress: (progress) => void deps.emit('overlay:progress', progress).catch(() => undefined),
      });
      transcript = result.text;
    } catch (error) {
      analytics.track('transcription_finished', {
        origin,
        provider: 'groq',
        model,
        ...timing(),
        outcome: isAbortError(error) ? 'cancelled' : 'failed',
        error_code: summarizeTranscriptionError(error).category,
      });
      throw error;
    }
    analytics.track('transcription_finished', { origin, provider: 'groq', model, ...timing(), outcome: 'success' });
    if (isCancelled()) throw abortError(DICTATION_TEXTS.transcriptionCancelled);

    session.rawText = transcript;
    session.phase = 'enhancing';
    const text = await applyEnhancement(transcript, session.controller.signal);
    if (isCancelled()) throw abortError(DICTATION_TEXTS.enhancementCancelled);

    saveDelivered(session, text);
    analytics.recordProductActivation();
    session.phase = 'idle';
    if (options.updateOnboardingText) setStatus({ testText: text });
    const pasted = options.pasteAfter ? await pasteIntoFocusedApp(text) : false;
    const words = countWords(text);
    analytics.track('dictation_completed', {
      duration_bucket: durationBucket(recorded.durationSeconds),
      word_count_bucket: wordCountBucket(words),
      pasted,
      origin,
    });
    await sendState('idle');
    notify(DICTATION_TEXTS.transcriptReadyTitle, pasted ? DICTATION_TEXTS.pastedBody : DICTATION_TEXTS.readyBody);
    offerSoftUpdate(options.pasteAfter);
  }

  function offerSoftUpdate(pasteAfter: boolean): void {
    void policy
      .refreshNow({ forceNetwork: true, ignoreSoftUpdateDismissal: true })
      .then((evaluation) => {
        if (!pasteAfter || evaluation.action !== 'soft_update_prompt') return;
        if (!policy.takeSoftUpdateToastAllowance(evaluation.targetKey ?? '', 1)) return;
        play('Notification');
        fireAndForget('show_overlay');
        const { title, message } = softUpdateToastTexts(evaluation);
        return deps.emit('overlay:update-toast', { title, message, storeUrl: evaluation.storeUrl ?? null });
      })
      .catch(() => undefined);
  }

  // The "cancel" action while no recording is active: the transcription under way stops; while
  // enhancing, the raw transcript is kept as the result.
  async function cancelSession(): Promise<void> {
    const session = activeSession;
    if (!session || session.cancelled) return;
    session.cancelled = true;
    session.controller.abort();
    unregisterEsc();
    setStatus({ isTranscribing: false });
    // Stryker disable next-line StringLiteral: only the enhancing phase reads it, and that phase always has the raw text
    const raw = session.rawText ?? '';
    // A session is cancelled once, so the raw transcript is delivered here at most once.
    if (
      session.phase === 'enhancing' &&
      // Stryker disable next-line ConditionalExpression,MethodExpression,StringLiteral: a blank transcript never waits on the enhancement, so no cancel finds one here
      raw.trim() !== ''
    ) {
      saveDelivered(session, raw);
      if (session.options.updateOnboardingText) setStatus({ testText: raw });
      if (session.options.pasteAfter) await pasteIntoFocusedApp(raw, 'dictation');
      await sendState('idle');
    } else if (session.phase === 'transcribing') {
      const cancelled = { status: 'cancelled' as const, error: DICTATION_TEXTS.transcriptionCancelled };
      if (session.existingTranscriptionId) settingsState().updateTranscription(session.existingTranscriptionId, cancelled);
      else storeTranscriptionRecord(newRecord({ text: '', ...cancelled }, session.recorded));
      await sendState('cancelled');
    }
  }

  async function retryTranscription(record: TranscriptionRecord, pasteAfter: boolean): Promise<void> {
    if (recordingActive || activeSession) return;
    const ownsBusy = !dictationBusy;
    dictationBusy = true;
    try {
      const audio =
        record.audioBase64 && record.audioMimeType
          ? { base64: record.audioBase64, mimeType: record.audioMimeType }
          : await deps.loadRecordingAudio(record.id);
      if (!audio) {
        settingsState().updateTranscription(record.id, { status: 'failed', error: DICTATION_TEXTS.noSavedAudioRecord });
        await sendError(DICTATION_TEXTS.noSavedAudioOverlay);
        return;
      }
      setStatus({ isTranscribing: true });
      await sendState('processing');
      await transcribeAndDeliver(
        { base64Audio: audio.base64, mimeType: audio.mimeType, duration: record.duration, durationSeconds: record.durationSeconds || 0 },
        { pasteAfter, updateOnboardingText: false, existingTranscriptionId: record.id },
      );
    } catch (error) {
      if (isAbortError(error)) return;
      console.error('Retry failed:', error);
      const message = failureMessage(error, DICTATION_TEXTS.unknownError);
      const summary = summarizeTranscriptionError(error);
      analytics.track('dictation_failed', { stage: 'retry', error_code: summary.category, retryable: summary.retryable ? 'true' : 'false', origin: 'history_retry' });
      settingsState().updateTranscription(record.id, { status: 'failed', error: message });
      await sendError(message);
    } finally {
      unregisterEsc();
      activeSession = null;
      setStatus({ isTranscribing: false });
      if (ownsBusy) dictationBusy = false;
    }
  }

  async function whileBusy(work: () => Promise<unknown>): Promise<void> {
    dictationBusy = true;
    try {
      await work();
    } finally {
      dictationBusy = false;
    }
  }

  async function pasteRecent(): Promise<void> {
    const records = settingsState().transcriptions;
    const recent = records.find((record) => record.status === 'success');
    if (!recent) {
      await sendError(records.length === 0 ? DICTATION_TEXTS.noTranscriptions : DICTATION_TEXTS.noSuccessfulTranscription);
      return;
    }
    await pasteIntoFocusedApp(recent.text, 'recent');
    await sendState('idle');
  }

  async function retryLast(): Promise<void> {
    const record = settingsState().transcriptions.find((entry) => entry.status !== 'success');
    // Stryker disable next-line LogicalOperator: an entry holds its audio with its type, or neither (after a reload)
    if (record?.audioBase64 && record.audioMimeType) await retryTranscription(record, onboardingCompleted());
    else await startDictation(originNow());
  }

  async function handleOverlayAction({ action }: { action: string }): Promise<void> {
    if (action === 'cancel') {
      await cancelDictation();
      return;
    }
    if (cancelInProgress) {
      await sendState('cancelled');
      return;
    }
    if (dictationBusy) return;
    await whileBusy(async () => {
      switch (action) {
        case 'start':
          return startDictation(originNow());
        case 'stop':
          return stopDictation(stopOptionsNow());
        case 'retry-last':
          return retryLast();
        case 'open-update':
          return policy.openStore();
        case 'paste-recent':
          return pasteRecent();
        case 'open-history':
          showHistoryTab();
          return invoke('focus_main').catch(() => undefined);
      }
    });
  }

  async function handleHoldRecordStart(): Promise<void> {
    if (dictationBusy || recordingActive || cancelInProgress) return;
    holdReleased = false;
    await whileBusy(async () => {
      await invoke('show_overlay').catch(() => undefined);
      await sendState('starting');
      const started = await startDictation(originNow());
      if (started && holdReleased) await stopDictation(stopOptionsNow());
    });
  }

  async function handleHoldRecordStop(): Promise<void> {
    holdReleased = true;
    if (!recordingActive || dictationBusy) return;
    await whileBusy(() => stopDictation(stopOptionsNow()));
  }

  async function handleRecordingError(): Promise<void> {
    if (!recordingActive) return;
    // No start or stop gets in while the cancel runs, so the message always follows it.
    try {
      await cancelRecording();
      await sendError(DICTATION_TEXTS.microphoneLost);
    } catch (error) {
      console.warn('Unable to handle microphone failure', error);
    }
  }

  async function requestMicrophoneAccess(): Promise<boolean> {
    setStatus({ micPermission: 'checking', micPermissionMessage: DICTATION_TEXTS.waitingForPermission });
    const answer = await recording.requestNativeAudioPermission();
    setStatus({ micPermission: answer, micPermissionMessage: answer === 'granted' ? DICTATION_TEXTS.permissionReady : DICTATION_TEXTS.permissionBlocked });
    return answer === 'granted';
  }

  return {
    subscribe(listener: () => void): () => void {
      statusListeners.add(listener);
      return () => statusListeners.delete(listener);
    },
    getSnapshot: (): DictationStatus => status,
    setTestText: (testText: string) => setStatus({ testText }),
    // The shell's way to the history tab for the "open-history" action.
    setHistoryTabHandler(handler: () => void): void {
      showHistoryTab = handler;
    },
    startDictation,
    stopDictation,
    cancelRecording,
    cancelDictation,
    checkDictationAllowed,
    handleOverlayAction,
    handleHoldRecordStart,
    handleHoldRecordStop,
    handleRecordingError,
    requestMicrophoneAccess,
    handleRequestMicPermission: requestMicrophoneAccess,
    muteOtherAudioIfEnabled,
    restoreOtherAudioIfEnabled,
    transcribeAndDeliver,
    retryTranscription,
    onRetry: (record: TranscriptionRecord) => retryTranscription(record, false),
    pasteIntoFocusedApp,
    storeTranscriptionRecord,
    makeFailedRecord,
    applyEnhancement,
    // The device chosen elsewhere (the overlay's menu) reaches the settings.
    handleDeviceChanged: ({ name }: { name: string }) => settingsState().setSelectedMicrophone(name),
  };
}

export type DictationController = ReturnType<typeof createDictationController>;
