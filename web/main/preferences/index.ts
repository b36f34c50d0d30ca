// The main window's preference switches (local storage, outside the settings store).
export * from './mainPreferences';
export { useMainPreferences, type MainPreferenceSwitches } from './useMainPreferences';
