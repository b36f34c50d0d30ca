// The framework's save dialog and address opener.
import { invoke } from './calls';

export interface SaveDialogFilter {
  name: string;
  extensions: string[]; // without the dot: ["json"]
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string; // a file name, or a path whose folder the dialog opens in
  filters?: SaveDialogFilter[];
}

// The chosen path, or null when the user cancelled.
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { ...options });
}

// Opens a mailto:, tel:, http:// or https:// address with the system's default handler.
export function openUrl(url: string): Promise<void> {
  return invoke<void>('plugin:shell|open', { path: url }).then(() => undefined);
}
