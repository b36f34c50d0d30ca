// The main window's dictation: the controller and its wiring, the recorded-audio store, the
// sound cues and the audio download.
export {
  RECORDED_AUDIO_DATABASE,
  RECORDINGS_STORE,
  clearRecordingAudio,
  deleteRecordingAudio,
  loadRecordingAudio,
  saveRecordingAudio,
  type StoredRecording,
} from './recordedAudioStore';
export { createSoundPlayer, playSound, type SoundName } from './sounds';
export { onDownloadAudio } from './downloadAudio';
export {
  DICTATION_TEXTS,
  createDictationController,
  type DictationController,
  type DictationDependencies,
  type DictationOptions,
  type DictationStatus,
} from './controller';
export { attachDictationListeners, type DictationHandlers } from './listeners';
export { readDictationPreferences, type DictationPreferences } from './preferences';
export * from './services';
