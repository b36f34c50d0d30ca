// The three main-window switches the dictation reads, at each use, so a change in the settings
// page counts from the next sound, mute or notification.
import { readMainPreferences } from '../preferences/mainPreferences';

export interface DictationPreferences {
  sounds: boolean;
  muteOtherAudio: boolean;
  desktopNotifications: boolean;
}

export function readDictationPreferences(storage?: Storage): DictationPreferences {
  const preferences = readMainPreferences(storage);
  return { sounds: preferences.dictationSounds, muteOtherAudio: preferences.muteMusic, desktopNotifications: preferences.desktopNotifications };
}
