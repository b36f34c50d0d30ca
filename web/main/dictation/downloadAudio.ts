// The history page's "Download Audio": the recording of one entry saved as a file.
import { base64ToBlob, downloadRecording } from '../../shared/recording';
import { saveFileWithDialog } from '../../shared/files';
import type { TranscriptionRecord } from '../../shared/settings/types';
import { audioFileExtension } from '../../shared/transcription/audio';
import { loadRecordingAudio } from './recordedAudioStore';

type RecordWithAudio = Pick<TranscriptionRecord, 'id' | 'audioBase64' | 'audioMimeType'>;

async function recordingOf(record: RecordWithAudio): Promise<{ base64: string; mimeType: string } | null> {
  if (record.audioBase64 && record.audioMimeType) return { base64: record.audioBase64, mimeType: record.audioMimeType };
  return loadRecordingAudio(record.id);
}

// Nothing happens when no audio is kept for the entry, or when the saved audio cannot be read.
export async function onDownloadAudio(record: RecordWithAudio): Promise<void> {
  let audio: { base64: string; mimeType: string } | null;
  try {
    audio = await recordingOf(record);
  } catch (error) {
    console.warn('Loading the saved recording failed:', error);
    return;
  }
  if (!audio) return;
  const { base64, mimeType } = audio;
  const extension = audioFileExtension(mimeType);
  const fileName = `quillo-recording-${record.id}.${extension}`;
  await saveFileWithDialog({
    fileName,
    filter: { name: 'Audio File', extensions: [extension] },
    contents: async () => new Uint8Array(await base64ToBlob(base64, mimeType).arrayBuffer()),
    download: () => downloadRecording(base64, mimeType, fileName),
    failureWarning: 'Saving the recording failed; offering it as a download instead:',
  });
}
