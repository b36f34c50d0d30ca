// The native recording client and the recorded-audio helpers; the main window records, the
// overlay lists and chooses microphones.
export type { InputDeviceInfo, NativeRecordingState, RecordedAudio, RecordingResult, TranscriptionPhase, TranscriptionProgress } from './types';
export {
  NO_RECORDING_IN_PROGRESS,
  RECORDING_CANCELLED,
  cancelNativeRecording,
  createNativeRecordingClient,
  formatRecordingDuration,
  isNativeRecordingActive,
  listInputDevices,
  requestNativeAudioPermission,
  selectInputDevice,
  startNativeRecording,
  stopNativeRecording,
  type InvokeCommand,
  type NativeRecordingClient,
} from './nativeRecording';
export { base64ToBlob, downloadRecording } from './audioBlob';
export { abortError } from './abort';
