// A shortcut picker while it captures: a window-level listener in the capture phase sees every
// key press before the page does and swallows it (Escape and Tab included), until a press
// completes a shortcut, which the picker's store action then stores.
import type { SettingsStore } from '../settings/store';
import { captureHotkey } from './model';
import { hotkeySettingOfPicker, type HotkeyPickerId } from './settings';
import type { HotkeyConfig } from './types';

export interface HotkeyCapture {
  // Ends the capture without a change (the picker lost the focus).
  stop(): void;
}

export function startHotkeyCapture(
  store: SettingsStore,
  picker: HotkeyPickerId,
  onCaptured: (record: HotkeyConfig) => void = () => {},
  target: Window = window,
): HotkeyCapture {
  const row = hotkeySettingOfPicker(picker);
  const onKeyDown = (event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const record = captureHotkey(event, { allowSingleKey: row.allowSingleKey });
    if (!record) return;
    stop();
    store.getState()[row.action](record);
    onCaptured(record);
  };
  const stop = () => target.removeEventListener('keydown', onKeyDown, true);
  target.addEventListener('keydown', onKeyDown, true);
  return { stop };
}
