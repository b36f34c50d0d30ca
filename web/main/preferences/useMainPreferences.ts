// The seven switches as the settings page takes them: each value by its name and its setter as
// `set` followed by the capitalised name (launchAtLogin, setLaunchAtLogin, ...).
import { useMemo } from 'react';
import { useStore } from 'zustand';
import type { MainPreferences, MainPreferencesStore } from './mainPreferences';
import { MAIN_PREFERENCE_NAMES } from './mainPreferences';

type Setters = { [Name in keyof MainPreferences as `set${Capitalize<Name>}`]: (value: boolean) => void };

export type MainPreferenceSwitches = MainPreferences & Setters;

export function useMainPreferences(store: MainPreferencesStore): MainPreferenceSwitches {
  const values = useStore(store, (state) => state.values);
  const setters = useMemo(
    () =>
      Object.fromEntries(
        MAIN_PREFERENCE_NAMES.map((name) => [`set${name[0].toUpperCase()}${name.slice(1)}`, (value: boolean) => store.getState().set(name, value)]),
      ) as Setters,
    [store],
  );
  return useMemo(() => ({ ...values, ...setters }), [values, setters]);
}
