// The main page's dictation controller, wired to the desktop bridge, this page's services, the
// enhancement engine, the page's policy state (the one its provider renders) and the usage
// analytics client.
import { recordProductActivation, trackAnalyticsEvent } from '../../shared/analytics';
import { emit, invoke } from '../../shared/bridge';
import { enhanceText } from '../../shared/enhancement';
import {
  cancelNativeRecording,
  isNativeRecordingActive,
  requestNativeAudioPermission,
  startNativeRecording,
  stopNativeRecording,
} from '../../shared/recording';
import { pageRemoteControl } from '../../shared/remote-control';
import { useSettingsStore } from '../../shared/settings';
import { transcribeAudio } from '../../shared/transcription';
import { createDictationController } from './controller';
import { createDesktopNotifier } from './notifications';
import { readDictationPreferences } from './preferences';
import { loadRecordingAudio, saveRecordingAudio } from './recordedAudioStore';
import { playSound, wakeSounds } from './sounds';

export const dictationController = createDictationController({
  invoke,
  emit,
  recording: { startNativeRecording, stopNativeRecording, cancelNativeRecording, isNativeRecordingActive, requestNativeAudioPermission },
  settings: useSettingsStore,
  transcribe: transcribeAudio,
  enhanceText,
  policy: pageRemoteControl(),
  analytics: { track: trackAnalyticsEvent, recordProductActivation },
  playSound,
  wakeSounds,
  saveRecordingAudio,
  loadRecordingAudio,
  showNotification: createDesktopNotifier(),
  preferences: () => readDictationPreferences(),
});
