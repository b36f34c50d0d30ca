// The main window's root component: what the window shows (the blocked screen, else the shell),
// the state that must outlive a change of tab, and the start-up pushes and listeners, which run
// whatever the window shows.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
import { handleAnalyticsSetting, listenForNotesActions, reportScreenView, trackAnalyticsEvent } from '../shared/analytics';
import { emit as bridgeEmit, invoke as bridgeInvoke } from '../shared/bridge';
import type { ShortcutPushOutcome } from '../shared/hotkeys/backendSync';
import type { HotkeySetting } from '../shared/hotkeys/types';
import { RemoteBlockedScreen, currentVersionInfo, isRemoteBlocked, loadLocalVersionInfo, useRemoteControl } from '../shared/remote-control';
import { applyAndBroadcast as broadcastChange, listenForSettingsChanges as listenForSettingsSync, useSettingsStore } from '../shared/settings';
import type { SettingsStore } from '../shared/settings/store';
import type { TranscriptionRecord } from '../shared/settings/types';
import type { DictationController } from './dictation/controller';
import { onDownloadAudio as downloadRecordAudio } from './dictation/downloadAudio';
import { attachDictationListeners } from './dictation/listeners';
import { prepareSounds as prepareDictationSounds } from './dictation/sounds';
import { useHistoryView } from './history/useHistoryView';
import { OnboardingFlow } from './onboarding/OnboardingFlow';
import { useOnboardingProps } from './onboarding/useOnboardingProps';
import { createMainPreferencesStore, useMainPreferences, type MainPreferencesStore } from './preferences';
import { ConfirmDialog, type ConfirmRequest } from './shell/ConfirmDialog';
import { MainShell } from './shell/MainShell';
import { MainTitleBar } from './shell/MainTitleBar';
import { UnreadableSettingsNotice } from './shell/UnreadableSettingsNotice';
import type { MainPageProps, MainTab } from './shell/pages';
import { useSettingsPageProps } from './settings/useSettingsPageProps';
import type { ShortcutsPageProps } from './shortcuts/ShortcutsPage';
import { startMainWindow, type MainStartup, type MainStartupDeps } from './startup/mainStartup';

export const NARROW_LAYOUT_MAX_WIDTH = 768;

export type MainView = 'blocked' | 'shell' | 'onboarding';

// The order of what fills the window: a blocking policy first, then the onboarding until it is
// complete, then the shell.
export function chooseMainView(blocked: boolean, onboardingCompleted: boolean): MainView {
  if (blocked) return 'blocked';
  return onboardingCompleted ? 'shell' : 'onboarding';
}

export interface MainWindowAppProps {
  controller: DictationController;
  store?: SettingsStore;
  preferences?: MainPreferencesStore;
  invoke?: MainStartupDeps['invoke'];
  emit?: MainStartupDeps['emit'];
  analytics?: MainAnalytics;
  startEnhancementSync?: () => () => void;
  // Runs a change of the enhancement settings and sends it to the other windows.
  applyAndBroadcast?: (change: () => void) => void;
  readClipboard?: () => Promise<string>;
  // Where settings that could not be read were kept aside (the window's web storage).
  keptSettingsStorage?: Storage;
  prepareSounds?: (enabled: boolean) => void;
}

export type MainAnalytics = MainStartupDeps['analytics'] & { track: typeof trackAnalyticsEvent };

const MAIN_ANALYTICS: MainAnalytics = {
  handleSetting: handleAnalyticsSetting,
  reportScreen: reportScreenView,
  listenForNotesActions,
  track: trackAnalyticsEvent,
};

export function MainWindowApp({
  controller,
  store = useSettingsStore,
  preferences: givenPreferences,
  invoke = bridgeInvoke,
  emit = bridgeEmit,
  analytics = MAIN_ANALYTICS,
  startEnhancementSync = listenForSettingsSync,
  applyAndBroadcast = broadcastChange,
  readClipboard,
  keptSettingsStorage,
  prepareSounds = prepareDictationSounds,
}: MainWindowAppProps) {
  const remote = useRemoteControl();
  const [preferences] = useState(() => givenPreferences ?? createMainPreferencesStore());
  const switches = useMainPreferences(preferences);
  const dictation = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const onboardingCompleted = useStore(store, (state) => state.onboardingCompleted);
  const showWordCount = useStore(store, (state) => state.showWordCount);
  const hotkeys = useStore(store, (state) => state);
  const history = useHistoryView(store);
  const setOpenMenuRowId = history.setOpenMenuRowId;

  const [activeTab, setActiveTab] = useState<MainTab>('home');
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [backendInitializing, setBackendInitializing] = useState(true);
  const [confirmRequest, setConfirmRequest] = useState<ConfirmRequest | null>(null);
  const [shortcutRefusals, setShortcutRefusals] = useState<Partial<Record<HotkeySetting, string>>>({});
  // Every start of the page begins the onboarding at its first step; a reset returns there.
  const [onboardingStep, setOnboardingStep] = useState<1 | 2>(1);
  const [versionName, setVersionName] = useState(() => currentVersionInfo().versionName);

  useEffect(() => {
    let live = true;
    void loadLocalVersionInfo().then((info) => live && setVersionName(info.versionName));
    return () => {
      live = false;
    };
  }, []);

  const activeTabRef = useRef(activeTab);
  activeTabRef.current = activeTab;
  const startup = useRef<MainStartup | null>(null);

  const onShortcutOutcome = useCallback((outcome: ShortcutPushOutcome) => {
    setShortcutRefusals((refusals) => {
      const next = { ...refusals };
      if (outcome.accepted) delete next[outcome.setting];
      else next[outcome.setting] = outcome.error;
      return next;
    });
  }, []);

  useEffect(() => {
    const running = startMainWindow({
      invoke,
      emit,
      store,
      preferences,
      analytics,
      activeTab: () => activeTabRef.current,
      onBackendReady: () => setBackendInitializing(false),
      requestConfirm: setConfirmRequest,
      closeRowMenu: () => setOpenMenuRowId(null),
      onShortcutOutcome,
      startDictationListeners: (only) => attachDictationListeners(() => controller, { only }),
      startEnhancementSync,
      prepareSounds,
    });
    startup.current = running;
    const stop = () => running.stop();
    window.addEventListener('pagehide', stop);
    return () => {
      window.removeEventListener('pagehide', stop);
      stop();
      startup.current = null;
    };
  }, [invoke, emit, store, preferences, analytics, controller, onShortcutOutcome, setOpenMenuRowId, startEnhancementSync, prepareSounds]);

  useEffect(() => startup.current?.screenChanged(), [activeTab]);

  // "open-history" from the overlay: the home tab, the drawer closed (the controller raises the window).
  useEffect(() => {
    controller.setHistoryTabHandler(() => {
      setActiveTab('home');
      setDrawerOpen(false);
    });
  }, [controller]);

  // The drawer closes when the layout turns wide.
  useEffect(() => {
    const onResize = () => window.innerWidth > NARROW_LAYOUT_MAX_WIDTH && setDrawerOpen(false);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const openNotes = useCallback(() => {
    invoke('open_notes_window').then(
      () => analytics.track('notes_opened', { source: 'sidebar' }),
      (error: unknown) => console.error('Failed to open Notes window:', error),
    );
  }, [invoke, analytics]);

  const onRetry = useCallback((record: TranscriptionRecord) => void controller.onRetry(record), [controller]);
  const onDownloadAudio = useCallback((record: TranscriptionRecord) => void downloadRecordAudio(record), []);
  const { evaluation, isRefreshing, refreshNow, openStore } = remote;
  const shortcuts: ShortcutsPageProps = {
    dictationHotkey: hotkeys.hotkey,
    holdRecordHotkey: hotkeys.holdRecordHotkey,
    notesHotkey: hotkeys.notesHotkey,
    historyHotkey: hotkeys.historyHotkey,
    polishHotkey: hotkeys.polishHotkey,
    pasteRecentHotkey: hotkeys.pasteRecentHotkey,
    hideForHourHotkey: hotkeys.hideForHourHotkey,
    onDictationHotkeyChange: hotkeys.setHotkey,
    onHoldRecordHotkeyChange: hotkeys.setHoldRecordHotkey,
    onNotesHotkeyChange: hotkeys.setNotesHotkey,
    onHistoryHotkeyChange: hotkeys.setHistoryHotkey,
    onPolishHotkeyChange: hotkeys.setPolishHotkey,
    onPasteRecentHotkeyChange: hotkeys.setPasteRecentHotkey,
    onHideForHourHotkeyChange: hotkeys.setHideForHourHotkey,
    shortcutRefusals,
  };
  const settingsProps = useSettingsPageProps({
    store,
    switches,
    preferences,
    applyAndBroadcast,
    requestConfirm: setConfirmRequest,
    clearTestText: () => controller.setTestText(''),
    restartOnboarding: () => setOnboardingStep(1),
    selectTab: setActiveTab,
  });
  const onboardingProps = useOnboardingProps({
    store,
    preferences,
    controller,
    dictation,
    step: onboardingStep,
    setStep: setOnboardingStep,
    versionName,
    hotkeyRefusal: shortcutRefusals.hotkey ?? null,
    readClipboard,
    track: analytics.track,
  });
  const pageProps: MainPageProps = {
    store,
    history: {
      ...history,
      showWordCount,
      isTranscribing: dictation.isTranscribing,
      onRetry,
      onDownloadAudio,
      updateAvailable: evaluation.action === 'soft_update_prompt' || evaluation.reason === 'soft_update_dismissed',
      isCheckingUpdate: isRefreshing,
      onCheckUpdate: () => void refreshNow({ forceNetwork: true, ignoreSoftUpdateDismissal: true }),
      onUpdateNow: () => void openStore(),
    },
    shortcuts,
    settings: settingsProps,
    preferences: switches,
    requestConfirm: setConfirmRequest,
    selectTab: setActiveTab,
  };

  const view = chooseMainView(isRemoteBlocked(evaluation), onboardingCompleted);
  const notice = <UnreadableSettingsNotice storage={keptSettingsStorage} />;
  if (view === 'blocked') return <RemoteBlockedScreen />;
  // The onboarding fills the window under the same bar as the pages after it: the window has no
  // decorations, so the bar is what moves, minimises and closes (hides) it.
  if (view === 'onboarding')
    return (
      <>
        <div className="flex h-full min-h-0 flex-col">
          <MainTitleBar />
          <div className="min-h-0 flex-1">
            <OnboardingFlow {...onboardingProps} />
          </div>
        </div>
        {notice}
      </>
    );
  return (
    <>
      {notice}
      <MainShell
        activeTab={activeTab}
        onSelectTab={setActiveTab}
        onOpenNotes={openNotes}
        drawerOpen={drawerOpen}
        setDrawerOpen={setDrawerOpen}
        backendInitializing={backendInitializing}
        pageProps={pageProps}
      />
      <ConfirmDialog
        isOpen={confirmRequest !== null}
        title={confirmRequest?.title ?? ''}
        message={confirmRequest?.message ?? ''}
        confirmText={confirmRequest?.confirmText}
        isDestructive={confirmRequest?.isDestructive}
        onConfirm={() => confirmRequest?.onConfirm()}
        onCancel={() => setConfirmRequest(null)}
      />
    </>
  );
}
