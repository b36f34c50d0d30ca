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

// Captures one shortcut and hands it to `onCaptured`; the picker's own setting rules decide
// whether a bare key counts.
export function startKeyCapture(
  allowSingleKey: boolean,
  onCaptured: (record: HotkeyConfig) => void,
  target: Window = window,
): HotkeyCapture {
  const onKeyDown = (event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const record = captureHotkey(event, { allowSingleKey });
    if (!record) return;
    stop();
    onCaptured(record);
  };
  const stop = () => target.removeEventListener('keydown', onKeyDown, true);
  target.addEventListener('keydown', onKeyDown, true);
  return { stop };
}

export function startHotkeyCapture(
  store: SettingsStore,
  picker: HotkeyPickerId,
  onCaptured: (record: HotkeyConfig) => void = () => {},
  target: Window = window,
): HotkeyCapture {
  const row = hotkeySettingOfPicker(picker);
  return startKeyCapture(
    row.allowSingleKey,
    (record) => {
      store.getState()[row.action](record);
      onCaptured(record);
    },
    target,
  );
}
