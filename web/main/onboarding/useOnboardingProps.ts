// What the main window hands the onboarding flow: the store's key, shortcut and consent, the
// dictation's status, and the actions of the first run.
import { useState } from 'react';
import { useStore } from 'zustand';
import type { AnalyticsParams } from '../../shared/analytics';
import type { SettingsStore } from '../../shared/settings/store';
import type { DictationController, DictationStatus } from '../dictation/controller';
import { playSound } from '../dictation/sounds';
import type { MainPreferencesStore } from '../preferences';
import { analyticsSwitch } from '../settings/useSettingsPageProps';
import type { OnboardingFlowProps } from './OnboardingFlow';
import { finishOnboarding, pasteKeyFromClipboard } from './onboardingSteps';

export interface OnboardingWiring {
  store: SettingsStore;
  preferences: MainPreferencesStore;
  controller: DictationController;
  dictation: DictationStatus;
  step: 1 | 2;
  setStep(step: 1 | 2): void;
  versionName: string;
  hotkeyRefusal: string | null;
  readClipboard?: () => Promise<string>;
  track(name: string, params?: AnalyticsParams): void;
}

export function useOnboardingProps(wiring: OnboardingWiring): OnboardingFlowProps {
  const { store, preferences, controller, dictation, step, setStep } = wiring;
  const apiKey = useStore(store, (state) => state.apiKey);
  const hotkey = useStore(store, (state) => state.hotkey);
  const analyticsEnabled = useStore(store, (state) => state.analyticsEnabled);
  const [apiKeyInfoVisible, setApiKeyInfoVisible] = useState(false);
  const setApiKey = (key: string) => store.getState().setApiKey(key);
  const readClipboard = wiring.readClipboard ?? (() => navigator.clipboard.readText());

  return {
    onboardingStep: step,
    setOnboardingStep: setStep,
    apiKey,
    handleApiKeyChange: setApiKey,
    apiKeyInfoVisible,
    setApiKeyInfoVisible,
    testText: dictation.testText,
    setTestText: controller.setTestText,
    isRecording: dictation.isRecording,
    isTranscribing: dictation.isTranscribing,
    micPermission: dictation.micPermission,
    micPermissionMessage: dictation.micPermissionMessage,
    hotkey,
    handleHotkeyChange: (next) => store.getState().setHotkey(next),
    hotkeyRefusal: wiring.hotkeyRefusal,
    analyticsEnabled,
    onAnalyticsEnabledChange: analyticsSwitch(store, 'onboarding'),
    handleClipboardPaste: () => void pasteKeyFromClipboard(readClipboard, setApiKey),
    handleStartOnboardingNext: () => {
      if (store.getState().apiKey.trim() !== '') setStep(2);
    },
    handleFinishOnboarding: () =>
      finishOnboarding({
        soundsOn: () => preferences.getState().values.dictationSounds,
        playSound,
        completeOnboarding: () => store.getState().completeOnboarding(),
        apiKey: () => store.getState().apiKey,
        track: wiring.track,
      }),
    handleRequestMicPermission: () => void controller.requestMicrophoneAccess(),
    versionName: wiring.versionName,
  };
}
