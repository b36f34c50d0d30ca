// The seven shortcut settings in table order, with the store action that replaces each, the
// native command that receives it and the picker that captures it.
import type { SettingsActions } from '../settings/types';
import type { HotkeySetting } from './types';

export type HotkeyPickerId = 'dictation' | 'hold-record' | 'notes' | 'history' | 'polish' | 'paste-recent' | 'hide-for-hour';

export interface HotkeySettingRow {
  setting: HotkeySetting;
  action: keyof SettingsActions &
    ('setHotkey' | 'setHoldRecordHotkey' | 'setNotesHotkey' | 'setHistoryHotkey' | 'setPolishHotkey' | 'setPasteRecentHotkey' | 'setHideForHourHotkey');
  command: string;
  picker: HotkeyPickerId;
  allowSingleKey: boolean;
}

export const HOTKEY_SETTINGS: readonly HotkeySettingRow[] = [
  { setting: 'hotkey', action: 'setHotkey', command: 'set_toggle_shortcut', picker: 'dictation', allowSingleKey: false },
  { setting: 'holdRecordHotkey', action: 'setHoldRecordHotkey', command: 'set_hold_record_shortcut', picker: 'hold-record', allowSingleKey: true },
  { setting: 'notesHotkey', action: 'setNotesHotkey', command: 'set_notes_shortcut', picker: 'notes', allowSingleKey: false },
  { setting: 'historyHotkey', action: 'setHistoryHotkey', command: 'set_history_shortcut', picker: 'history', allowSingleKey: false },
  { setting: 'polishHotkey', action: 'setPolishHotkey', command: 'set_polish_shortcut', picker: 'polish', allowSingleKey: false },
  { setting: 'pasteRecentHotkey', action: 'setPasteRecentHotkey', command: 'set_paste_recent_shortcut', picker: 'paste-recent', allowSingleKey: false },
  { setting: 'hideForHourHotkey', action: 'setHideForHourHotkey', command: 'set_hide_for_hour_shortcut', picker: 'hide-for-hour', allowSingleKey: false },
];

export function hotkeySettingOfPicker(picker: HotkeyPickerId): HotkeySettingRow {
  return HOTKEY_SETTINGS.find((row) => row.picker === picker) as HotkeySettingRow;
}
