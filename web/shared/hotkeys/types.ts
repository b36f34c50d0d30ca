// A shortcut as the pages keep it and send it to the native setters.
export interface HotkeyConfig {
  // Shown to the user and quoted by the native side in its errors; made once with the record.
  label: string;
  // The keyboard event's physical key code ("KeyK", "F6").
  code: string;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
}

export type HotkeySetting =
  | 'hotkey'
  | 'holdRecordHotkey'
  | 'notesHotkey'
  | 'historyHotkey'
  | 'polishHotkey'
  | 'pasteRecentHotkey'
  | 'hideForHourHotkey';

export type Platform = 'windows' | 'macos' | 'linux';
