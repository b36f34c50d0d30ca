// The page's client of the native recording commands. Start, stop and the bookkeeping of a
// cancel run one after another in a queue, so starts and stops never overlap on the native side;
// the native cancel itself goes out at once, so it reaches a start the worker is still carrying
// out. Each page that loads this module has its own state.
import { invoke as bridgeInvoke } from '../bridge';
import { abortError } from './abort';
import type { InputDeviceInfo, NativeRecordingState, RecordedAudio, RecordingResult } from './types';

export type InvokeCommand = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;

export interface NativeRecordingClientOptions {
  invoke?: InvokeCommand;
  now?: () => number;
}

export const RECORDING_CANCELLED = 'Recording cancelled';
export const NO_RECORDING_IN_PROGRESS = 'No recording in progress';

// Whole seconds between the two times, rounded down, as minutes and two-digit seconds; the
// minutes are not capped (3700 s is "61:40").
export function formatRecordingDuration(startMs: number, endMs: number): string {
  const total = Math.max(0, Math.floor((endMs - startMs) / 1000));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function createNativeRecordingClient({ invoke = bridgeInvoke, now = Date.now }: NativeRecordingClientOptions = {}) {
  let state: NativeRecordingState = 'idle';
  let recordingStartedAt = 0;
  let cancelGeneration = 0;
  // The tail of the queue; it never rejects, so a failed step does not hold up the next.
  let tail: Promise<void> = Promise.resolve();

  function enqueueNativeStep<T>(step: () => Promise<T>): Promise<T> {
    const result = tail.then(step);
    tail = result.then(
      () => undefined,
      () => undefined,
    );
    return result;
  }

  function becomeIdle(): void {
    state = 'idle';
    recordingStartedAt = 0;
  }

  // The call's outcome as a promise even when the call itself throws.
  function call<T>(command: string, args?: Record<string, unknown>): Promise<T> {
    try {
      return args ? invoke<T>(command, args) : invoke<T>(command);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function startNativeRecording(): Promise<void> {
    const generation = cancelGeneration;
    const cancelled = () => cancelGeneration !== generation;
    return enqueueNativeStep(async () => {
      if (cancelled()) throw abortError(RECORDING_CANCELLED);
      if (state === 'recording') {
        // A recording that was never stopped: close it before opening the microphone again.
        state = 'stopping';
        try {
          await call('cancel_native_recording');
        } finally {
          becomeIdle();
        }
      }
      state = 'starting';
      try {
        if (cancelled()) throw abortError(RECORDING_CANCELLED);
        await call('start_native_recording');
        if (cancelled()) {
          // The cancel reached the native side before the start finished there; the capture is
          // open now, so close it again. The cancel's own outcome is reported by its caller.
          await call('cancel_native_recording').catch(() => undefined);
          throw abortError(RECORDING_CANCELLED);
        }
        state = 'recording';
        recordingStartedAt = now();
      } catch (error) {
        becomeIdle();
        throw error;
      }
    });
  }

  function stopNativeRecording(): Promise<RecordedAudio> {
    return enqueueNativeStep(async () => {
      if (state !== 'recording') throw new Error(NO_RECORDING_IN_PROGRESS);
      const startedAt = recordingStartedAt;
      state = 'stopping';
      try {
        const result = await call<RecordingResult>('stop_native_recording');
        const seconds = isFiniteNumber(result.durationSeconds) ? result.durationSeconds : (now() - startedAt) / 1000;
        return {
          base64Audio: result.base64Audio,
          mimeType: result.mimeType,
          duration: formatRecordingDuration(startedAt, startedAt + seconds * 1000),
          durationSeconds: Math.max(0, seconds),
          byteSize: result.byteSize,
          peakLevel: result.peakLevel,
        };
      } finally {
        becomeIdle();
      }
    });
  }

  function cancelNativeRecording(): Promise<null> {
    cancelGeneration += 1;
    const outcome = call('cancel_native_recording');
    // Handled here at once: the queued step below passes a failure on when its turn comes.
    outcome.catch(() => undefined);
    return enqueueNativeStep(async () => {
      state = 'stopping';
      try {
        await outcome;
        return null;
      } finally {
        becomeIdle();
      }
    });
  }

  return {
    startNativeRecording,
    stopNativeRecording,
    cancelNativeRecording,
    isNativeRecordingActive: (): boolean => state !== 'idle',
    // The microphone probe: opening and closing the selected device without recording.
    requestNativeAudioPermission: (): Promise<'granted' | 'denied'> =>
      call('prepare_native_audio').then(
        () => 'granted' as const,
        () => 'denied' as const,
      ),
    listInputDevices: (): Promise<InputDeviceInfo[]> => call<InputDeviceInfo[]>('list_input_devices'),
    selectInputDevice: (name: string): Promise<void> => call('set_input_device', { name }).then(() => undefined),
  };
}

export type NativeRecordingClient = ReturnType<typeof createNativeRecordingClient>;

// This page's client, over the desktop bridge.
const pageClient = createNativeRecordingClient();

export const {
  startNativeRecording,
  stopNativeRecording,
  cancelNativeRecording,
  isNativeRecordingActive,
  requestNativeAudioPermission,
  listInputDevices,
  selectInputDevice,
} = pageClient;
