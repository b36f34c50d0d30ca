// The desktop program's save dialog and file writing, reached through the page bridge.
import { invoke } from '../../shared/bridge';

export interface SaveDialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: SaveDialogFilter[];
}

// Settles with the chosen path, or null when the user cancels.
export async function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  const path = await invoke<string | null>('plugin:dialog|save', { options });
  return typeof path === 'string' ? path : null;
}

export async function writeFileThroughBridge(path: string, contents: string | Uint8Array): Promise<void> {
  if (typeof contents === 'string') await invoke('plugin:fs|write_text_file', { path, contents });
  else await invoke('plugin:fs|write_file', { path, contents: Array.from(contents) });
}
