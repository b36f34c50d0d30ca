// The main page's dictation controller, wired to the desktop bridge, this page's services and
// the enhancement engine. Policy and analytics are not wired yet: no policy document (every
// start allowed) and no analytics opt-in (nothing recorded).
import { emit, invoke } from '../../shared/bridge';
import { enhanceText } from '../../shared/enhancement';
import {
  cancelNativeRecording,
  isNativeRecordingActive,
  requestNativeAudioPermission,
  startNativeRecording,
  stopNativeRecording,
} from '../../shared/recording';
import { useSettingsStore } from '../../shared/settings';
import { transcribeAudio } from '../../shared/transcription';
import { createDictationController } from './controller';
import { createDesktopNotifier } from './notifications';
import { readDictationPreferences } from './preferences';
import { loadRecordingAudio, saveRecordingAudio } from './recordedAudioStore';
import { NO_ANALYTICS_OPT_IN, NO_POLICY_DOCUMENT } from './services';
import { playSound } from './sounds';

export const dictationController = createDictationController({
  invoke,
  emit,
  recording: { startNativeRecording, stopNativeRecording, cancelNativeRecording, isNativeRecordingActive, requestNativeAudioPermission },
  settings: useSettingsStore,
  transcribe: transcribeAudio,
  enhanceText,
  policy: NO_POLICY_DOCUMENT,
  analytics: NO_ANALYTICS_OPT_IN,
  playSound,
  saveRecordingAudio,
  loadRecordingAudio,
  showNotification: createDesktopNotifier(),
  preferences: () => readDictationPreferences(),
});
