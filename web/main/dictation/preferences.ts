// The main window's dictation preferences, kept in local storage and read at each use, so a
// change in the settings page counts from the next sound, mute or notification.
export const DICTATION_SOUNDS_KEY = 'quillo_dictation_sounds';
export const MUTE_OTHER_AUDIO_KEY = 'quillo_mute_music';
export const DESKTOP_NOTIFICATIONS_KEY = 'quillo_desktop_notifications';

export interface DictationPreferences {
  sounds: boolean;
  muteOtherAudio: boolean;
  desktopNotifications: boolean;
}

function storedText(storage: Storage | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

// Sounds and notifications are on unless switched off; muting is on only while the key is
// missing or says "true".
export function readDictationPreferences(storage: Storage | undefined = globalThis.localStorage): DictationPreferences {
  const mute = storedText(storage, MUTE_OTHER_AUDIO_KEY);
  return {
    sounds: storedText(storage, DICTATION_SOUNDS_KEY) !== 'false',
    muteOtherAudio: mute === null || mute === 'true',
    desktopNotifications: storedText(storage, DESKTOP_NOTIFICATIONS_KEY) !== 'false',
  };
}
