// What the pages exchange with the native recording commands.

// One microphone of the list_input_devices answer; names serve as identifiers.
export interface InputDeviceInfo {
  id: string;
  name: string;
  isDefault: boolean;
  isSelected: boolean;
}

export type TranscriptionPhase = 'preparing' | 'uploading' | 'waiting' | 'retrying';

// A transcription's progress report (the payload of "overlay:progress"); times in Unix ms.
export interface TranscriptionProgress {
  phase: TranscriptionPhase;
  message: string;
  attempt?: number;
  maxAttempts?: number;
  retryInMs?: number;
  startedAt: number;
  updatedAt?: number;
  audioBytes?: number;
}
