// The page side of the native microphone commands.
import { invoke } from '../bridge';
import type { InputDeviceInfo } from './types';

export function listInputDevices(): Promise<InputDeviceInfo[]> {
  return invoke<InputDeviceInfo[]>('list_input_devices');
}

// On success the native side announces the change with "audio:device-changed".
export async function selectInputDevice(name: string): Promise<void> {
  await invoke('set_input_device', { name });
}
