// The shapes the recording commands answer with and the page-side records made from them.

export type NativeRecordingState = 'idle' | 'starting' | 'recording' | 'stopping';

// One entry of the list_input_devices answer; names serve as identifiers.
export interface InputDeviceInfo {
  id: string;
  name: string;
  isDefault: boolean;
  isSelected: boolean;
}

// The answer of stop_native_recording. peakLevel is null when the native side measured no
// finite peak.
export interface RecordingResult {
  base64Audio: string;
  mimeType: string;
  byteSize: number;
  peakLevel: number | null;
  durationSeconds?: number | null;
}

// A stopped recording as the page keeps it: the native fields, a display duration ("2:05") and
// the duration in seconds (the native one, else the time the page measured).
export interface RecordedAudio {
  base64Audio: string;
  mimeType: string;
  duration: string;
  durationSeconds: number;
  byteSize: number;
  peakLevel: number | null;
}

export type TranscriptionPhase = 'preparing' | 'uploading' | 'waiting' | 'retrying';

// The payload of "overlay:progress": one step of a transcription as the overlay shows it. Keys in
// this order; attempt and maxAttempts are absent for "preparing", retryInMs is only set for
// "retrying", and the dictation's own first report carries no audioBytes.
export interface TranscriptionProgress {
  phase: TranscriptionPhase;
  message: string;
  attempt?: number;
  maxAttempts?: number;
  retryInMs?: number;
  startedAt: number;
  updatedAt: number;
  audioBytes?: number;
}
