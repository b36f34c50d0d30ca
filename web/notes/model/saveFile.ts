// The desktop program's file writing, reached through the page bridge.
import { invoke } from '../../shared/bridge';

export async function writeFileThroughBridge(path: string, contents: string | Uint8Array): Promise<void> {
  if (typeof contents === 'string') await invoke('plugin:fs|write_text_file', { path, contents });
  else await invoke('plugin:fs|write_file', { path, contents: Array.from(contents) });
}
