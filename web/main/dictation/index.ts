// The main window's services around the dictation: the recorded-audio store, the sound cues and
// the audio download.
export { RECORDED_AUDIO_DATABASE, RECORDINGS_STORE, loadRecordingAudio, saveRecordingAudio, type StoredRecording } from './recordedAudioStore';
export { createSoundPlayer, playSound, type SoundName } from './sounds';
export { onDownloadAudio } from './downloadAudio';
