// Saving a file the page made: through the framework's save dialog and file writing when the
// desktop program allows it, else as a browser download.
import { invoke, saveDialog, type SaveDialogFilter } from '../bridge';

export async function writeFileThroughBridge(path: string, contents: string | Uint8Array): Promise<void> {
  if (typeof contents === 'string') await invoke('plugin:fs|write_text_file', { path, contents });
  else await invoke('plugin:fs|write_file', { path, contents: Array.from(contents) });
}

// Clicks a temporary link to the blob. The address is released a moment later, not at once:
// the download reads it after the click has returned.
export function downloadBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export interface FileToSave {
  fileName: string; // the dialog's default path and the download's name
  filter: SaveDialogFilter;
  contents: () => string | Uint8Array | Promise<string | Uint8Array>; // made only once a path was chosen
  download: () => void; // the page's own download, when the dialog or the write fails
  failureWarning: string; // the console line before that download
}

// Completes when the file is written, offered as a download, or the dialog is cancelled; fails
// when the contents cannot be made or the download cannot be started.
export async function saveFileWithDialog(file: FileToSave): Promise<void> {
  let path: string | null;
  try {
    path = await saveDialog({ defaultPath: file.fileName, filters: [file.filter] });
    if (path === null) return;
  } catch (error) {
    console.warn(file.failureWarning, error);
    file.download();
    return;
  }
  const contents = await file.contents();
  try {
    await writeFileThroughBridge(path, contents);
  } catch (error) {
    console.warn(file.failureWarning, error);
    file.download();
  }
}
