import { createStore, type StoreApi } from 'zustand/vanilla';
// The main window's seven switches, each in a local-storage key of its own (outside the settings
// store). Two reading rules: "on-unless-missing" switches are true only for a missing key or
// exactly "true"; "off-only-when-false" switches are false only for exactly "false". The keys are
// only ever written as "true" or "false".
export type MainPreferenceName =
  | 'launchAtLogin'
  | 'showOverlayBar'
  | 'showInDock'
  | 'dictationSounds'
  | 'muteMusic'
  | 'desktopNotifications'
  | 'showBadgeInMenu';

export type MainPreferences = Record<MainPreferenceName, boolean>;

export type PreferenceRule = 'true-or-missing' | 'unless-false';

export interface MainPreferenceRow {
  name: MainPreferenceName;
  key: string;
  rule: PreferenceRule;
}

// In the order the page writes them back at start.
export const MAIN_PREFERENCE_ROWS: readonly MainPreferenceRow[] = [
  { name: 'launchAtLogin', key: 'quillo_launch_at_login', rule: 'true-or-missing' },
  { name: 'showOverlayBar', key: 'quillo_show_overlay_bar', rule: 'true-or-missing' },
  { name: 'showInDock', key: 'quillo_show_in_dock', rule: 'true-or-missing' },
  { name: 'dictationSounds', key: 'quillo_dictation_sounds', rule: 'unless-false' },
  { name: 'muteMusic', key: 'quillo_mute_music', rule: 'true-or-missing' },
  { name: 'desktopNotifications', key: 'quillo_desktop_notifications', rule: 'unless-false' },
  { name: 'showBadgeInMenu', key: 'quillo_show_badge_in_menu', rule: 'unless-false' },
];

export const MAIN_PREFERENCE_NAMES: readonly MainPreferenceName[] = MAIN_PREFERENCE_ROWS.map((row) => row.name);

function rowOf(name: MainPreferenceName): MainPreferenceRow {
  return MAIN_PREFERENCE_ROWS.find((row) => row.name === name) as MainPreferenceRow;
}

export function preferenceKey(name: MainPreferenceName): string {
  return rowOf(name).key;
}

export function readPreferenceText(text: string | null, rule: PreferenceRule): boolean {
  return rule === 'true-or-missing' ? text === null || text === 'true' : text !== 'false';
}

function defaultStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

// A storage that cannot be read counts as empty: every switch reads as on.
export function readMainPreference(name: MainPreferenceName, storage: Storage | undefined = defaultStorage()): boolean {
  const row = rowOf(name);
  let text: string | null = null;
  try {
    text = storage?.getItem(row.key) ?? null;
  } catch {
    text = null;
  }
  return readPreferenceText(text, row.rule);
}

export function readMainPreferences(storage: Storage | undefined = defaultStorage()): MainPreferences {
  return Object.fromEntries(MAIN_PREFERENCE_ROWS.map((row) => [row.name, readMainPreference(row.name, storage)])) as MainPreferences;
}

// A full or refused storage leaves the switch as it is in the page; the next write tries again.
export function writeMainPreference(name: MainPreferenceName, value: boolean, storage: Storage | undefined = defaultStorage()): void {
  try {
    storage?.setItem(preferenceKey(name), value ? 'true' : 'false');
  } catch {
    // nothing to do: the page keeps the value it shows
  }
}

export interface MainPreferencesState {
  values: MainPreferences;
  // Sets one switch in the page; the main window's start-up module writes it back and pushes it.
  set(name: MainPreferenceName, value: boolean): void;
}

export type MainPreferencesStore = StoreApi<MainPreferencesState>;

// Read once from storage when the main window's page starts; the page's values lead after that.
export function createMainPreferencesStore(storage: Storage | undefined = defaultStorage()): MainPreferencesStore {
  return createStore<MainPreferencesState>((setState, getState) => ({
    values: readMainPreferences(storage),
    set(name, value) {
      if (getState().values[name] === value) return;
      setState({ values: { ...getState().values, [name]: value } });
    },
  }));
}
