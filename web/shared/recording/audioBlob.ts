// Recorded audio as bytes: the Base64 text the native side sends, turned into a blob for an
// upload, a file or a browser download.
import { downloadBlob } from '../files';

// Standard Base64 to a blob of that type; text that is not Base64 fails.
export function base64ToBlob(base64: string, type: string): Blob {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return new Blob([bytes], { type });
}

// The page's own download of a recording under the file name.
export function downloadRecording(base64: string, type: string, fileName: string): void {
  downloadBlob(base64ToBlob(base64, type), fileName);
}
