// Everything the main window's page tells the native side and listens for when it starts, from
// one place and in one order, each call issued without waiting for the one before (React runs a
// child's effects before its parent's, so pushes spread over components would come out of
// order). Afterwards each step runs again only when its own input changes: one changed shortcut
// pushes only its own setter, one switched preference only its own command. Every failure of a
// native call is swallowed; a listener whose listen resolves after the stop is removed at once.
import type { UnlistenFn } from '../../shared/bridge';
import { syncShortcutsToBackend, type ShortcutPushOutcome } from '../../shared/hotkeys/backendSync';
import type { SettingsStore } from '../../shared/settings/store';
import type { SettingsState, TranscriptionRecord } from '../../shared/settings/types';
import { MAIN_PREFERENCE_ROWS, writeMainPreference, type MainPreferenceName, type MainPreferencesStore } from '../preferences/mainPreferences';
import type { ConfirmRequest } from '../shell/ConfirmDialog';
import type { MainTab } from '../shell/pages';

export interface ScreenState {
  activeTab: MainTab;
  onboardingCompleted: boolean;
  hidden: boolean;
}

export interface NotificationPermissionApi {
  permission: NotificationPermission;
  requestPermission(): Promise<NotificationPermission>;
}

export interface MainStartupDeps {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload: unknown): Promise<void>;
  store: SettingsStore;
  preferences: MainPreferencesStore;
  storage?: Storage;
  analytics: {
    handleSetting(enabled: boolean): unknown;
    reportScreen(state: ScreenState): void;
    listenForNotesActions(): Promise<UnlistenFn | null>;
  };
  // The tab on screen; the shell calls screenChanged() when it changes.
  activeTab(): MainTab;
  notifications?: () => NotificationPermissionApi | undefined;
  onBackendReady(): void;
  requestConfirm(request: ConfirmRequest | null): void;
  closeRowMenu(): void;
  onShortcutOutcome(outcome: ShortcutPushOutcome): void;
  // The dictation's listeners, one group at a time, and the enhancement sync (each gives its own
  // clean-up).
  startDictationListeners(only: 'recording-events' | 'device-change'): () => void;
  startEnhancementSync(): () => void;
  // Gets the dictation's cues ready to play while sounds are on.
  prepareSounds(enabled: boolean): void;
  root?: HTMLElement;
  target?: Window;
}

export interface MainStartup {
  // The active tab changed.
  screenChanged(): void;
  stop(): void;
}

export const ACCESSIBILITY_REQUEST = {
  title: 'Accessibility access needed',
  message:
    'Quillo needs Accessibility permission to type transcriptions into other apps. Open System Settings, then enable Quillo under Privacy & Security › Accessibility.',
  confirmText: 'Open Settings',
} as const;

export function recentTranscriptionText(records: readonly TranscriptionRecord[]): string | null {
  return records.find((record) => record.status === 'success')?.text ?? null;
}

function defaultNotifications(): NotificationPermissionApi | undefined {
  return typeof Notification === 'undefined' ? undefined : Notification;
}

export function startMainWindow(deps: MainStartupDeps): MainStartup {
  const { invoke, store, preferences } = deps;
  const target = deps.target ?? window;
  const root = deps.root ?? document.documentElement;
  const notifications = deps.notifications ?? defaultNotifications;
  const cleanUps: (() => void)[] = [];
  let stopped = false;
  const fire = (command: string, args?: Record<string, unknown>) => void invoke(command, args).catch(() => undefined);
  const keepListening = (pending: Promise<UnlistenFn | null>) =>
    void pending.then(
      (unlisten) => {
        if (!unlisten) return;
        if (stopped) unlisten();
        else cleanUps.push(unlisten);
      },
      () => undefined,
    );
  const settings = (): SettingsState => store.getState();

  const reportScreen = () =>
    deps.analytics.reportScreen({
      activeTab: deps.activeTab(),
      onboardingCompleted: settings().onboardingCompleted,
      hidden: document.visibilityState === 'hidden',
    });
  const pushMicrophone = (name: string | null) => {
    if (name) fire('set_input_device', { name });
  };
  const applyTheme = (theme: string) => root.setAttribute('data-theme', theme);
  const pushPlacement = (placement: string) => void deps.emit('overlay:placement-changed', { placement }).catch(() => undefined);

  // What each preference does besides being written back.
  const preferenceEffects: Record<MainPreferenceName, (on: boolean) => void> = {
    launchAtLogin: (enabled) => fire('set_launch_at_login', { enabled }),
    showOverlayBar: (on) => fire(on ? 'show_overlay' : 'hide_overlay'),
    showInDock: (show) => fire('set_main_taskbar_visibility', { show }),
    dictationSounds: (on) => deps.prepareSounds(on),
    muteMusic: () => undefined,
    desktopNotifications: (on) => {
      const api = on ? notifications() : undefined;
      if (api?.permission === 'default') void api.requestPermission().catch(() => undefined);
    },
    showBadgeInMenu: () => undefined,
  };
  const applyPreference = (name: MainPreferenceName) => {
    const value = preferences.getState().values[name];
    writeMainPreference(name, value, deps.storage);
    preferenceEffects[name](value);
  };

  let lastRecent: string | null | undefined;
  const pushRecent = (records: readonly TranscriptionRecord[]) => {
    const text = recentTranscriptionText(records);
    if (text === lastRecent) return;
    lastRecent = text;
    fire('set_recent_transcription', { text });
  };

  // 1. The version answer ends the start-up pill, whatever it is.
  void invoke('get_local_version_info')
    .catch(() => undefined)
    .then(() => !stopped && deps.onBackendReady());
  // 2. The analytics switch, 3. the screen report, 4. the notes window's actions.
  void deps.analytics.handleSetting(settings().analyticsEnabled);
  reportScreen();
  keepListening(deps.analytics.listenForNotesActions());
  // 5. The accessibility check: only a refusal leads further.
  void invoke('check_accessibility_permission').then(
    (granted) => {
      if (granted !== false || stopped) return;
      fire('request_accessibility_permission');
      deps.requestConfirm({
        ...ACCESSIBILITY_REQUEST,
        isDestructive: false,
        onConfirm: () => {
          fire('open_accessibility_settings');
          deps.requestConfirm(null);
        },
      });
    },
    () => undefined,
  );
  // 6. The microphone, 7. a microphone chosen elsewhere.
  pushMicrophone(settings().selectedMicrophone);
  cleanUps.push(deps.startDictationListeners('device-change'));
  // 8. The theme.
  applyTheme(settings().themeMode);
  // 9. Launch at login.
  applyPreference('launchAtLogin');
  // 10. The seven shortcuts.
  cleanUps.push(syncShortcutsToBackend(store, { invoke: (command, args) => invoke(command, args), onOutcome: deps.onShortcutOutcome }));
  // 11. The overlay placement.
  pushPlacement(settings().overlayPlacement);
  // 12.–17. The other six switches, in table order.
  for (const row of MAIN_PREFERENCE_ROWS) if (row.name !== 'launchAtLogin') applyPreference(row.name);
  // 18. The recent transcription.
  pushRecent(settings().transcriptions);
  // 19. A press anywhere closes the history's open row menu.
  const closeMenu = () => deps.closeRowMenu();
  target.addEventListener('click', closeMenu);
  cleanUps.push(() => target.removeEventListener('click', closeMenu));
  // 20. The dictation's listeners and the enhancement sync.
  cleanUps.push(deps.startDictationListeners('recording-events'), deps.startEnhancementSync());

  cleanUps.push(
    store.subscribe((state, previous) => {
      if (state.analyticsEnabled !== previous.analyticsEnabled) void deps.analytics.handleSetting(state.analyticsEnabled);
      if (state.onboardingCompleted !== previous.onboardingCompleted) reportScreen();
      if (state.selectedMicrophone !== previous.selectedMicrophone) pushMicrophone(state.selectedMicrophone);
      if (state.themeMode !== previous.themeMode) applyTheme(state.themeMode);
      if (state.overlayPlacement !== previous.overlayPlacement) pushPlacement(state.overlayPlacement);
      if (state.transcriptions !== previous.transcriptions) pushRecent(state.transcriptions);
    }),
    preferences.subscribe((state, previous) => {
      for (const row of MAIN_PREFERENCE_ROWS) if (state.values[row.name] !== previous.values[row.name]) applyPreference(row.name);
    }),
  );
  document.addEventListener('visibilitychange', reportScreen);
  cleanUps.push(() => document.removeEventListener('visibilitychange', reportScreen));

  return {
    screenChanged: reportScreen,
    stop() {
      if (stopped) return;
      stopped = true;
      for (const cleanUp of cleanUps.splice(0).reverse()) cleanUp();
    },
  };
}
