import { beforeEach, describe, expect, it } from 'vitest';
import { MAIN_PREFERENCE_ROWS, createMainPreferencesStore, readMainPreferences, readPreferenceText, writeMainPreference } from './mainPreferences';

beforeEach(() => localStorage.clear());

describe('main preferences', () => {
  const texts: [string | null, boolean, boolean][] = [
    // stored text, on-unless-missing reads, off-only-when-false reads
    [null, true, true],
    ['true', true, true],
    ['false', false, false],
    ['yes', false, true],
    ['', false, true],
  ];
  it.each(texts)('%j reads %s under the strict rule and %s under the lenient one', (text, strict, lenient) => {
    expect(readPreferenceText(text, 'true-or-missing')).toBe(strict);
    expect(readPreferenceText(text, 'unless-false')).toBe(lenient);
  });

  it('each key follows its own rule', () => {
    for (const row of MAIN_PREFERENCE_ROWS) localStorage.setItem(row.key, 'yes');
    expect(readMainPreferences()).toEqual({
      launchAtLogin: false,
      showOverlayBar: false,
      showInDock: false,
      dictationSounds: true,
      muteMusic: false,
      desktopNotifications: true,
      showBadgeInMenu: true,
    });
  });

  it('writes only "true" or "false"; an unusable storage reads every switch as on and loses no value in the page', () => {
    writeMainPreference('showInDock', false);
    writeMainPreference('dictationSounds', true);
    expect(localStorage.getItem('quillo_show_in_dock')).toBe('false');
    expect(localStorage.getItem('quillo_dictation_sounds')).toBe('true');
    const broken = {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
      setItem: () => {
        throw new DOMException('full', 'QuotaExceededError');
      },
    } as unknown as Storage;
    const store = createMainPreferencesStore(broken);
    expect(Object.values(store.getState().values).every(Boolean)).toBe(true);
    expect(() => writeMainPreference('showInDock', false, broken)).not.toThrow();
    store.getState().set('showInDock', false);
    expect(store.getState().values.showInDock).toBe(false);
  });

  it('setting a switch to the value it has changes nothing', () => {
    const store = createMainPreferencesStore();
    const before = store.getState().values;
    store.getState().set('muteMusic', true);
    expect(store.getState().values).toBe(before);
  });
});
