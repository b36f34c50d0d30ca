// Checks of a recording before anything is sent, and the names its upload takes.
import {
  MAX_TRANSCRIPTION_AUDIO_BYTES,
  MIN_AUDIO_DURATION_SECONDS,
  MIN_TRANSCRIPTION_AUDIO_BYTES,
  SILENT_PEAK_LEVEL,
} from '../settings/constants';
import { TRANSCRIPTION_MESSAGES, TranscriptionRequestError } from './errors';

export const SUPPORTED_AUDIO_TYPES: readonly string[] = [
  'audio/flac',
  'audio/m4a',
  'audio/mp3',
  'audio/mp4',
  'audio/mpeg',
  'audio/ogg',
  'audio/wav',
  'audio/webm',
  'audio/x-flac',
  'audio/x-wav',
];

export interface AudioFacts {
  audioDurationSeconds?: number | null;
  peakLevel?: number | null;
  byteSize?: number | null;
}

// The type without its parameters: "audio/wav;codecs=1" is "audio/wav".
function essence(mimeType: string): string {
  return mimeType.split(';')[0].trim().toLowerCase();
}

// A fact is known only as a finite number; null (a peak the native side could not measure),
// absent or anything else skips its check.
function known(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function estimateBase64Bytes(text: string): number {
  const compact = text.replace(/\s+/g, '');
  if (compact === '') return 0;
  const padding = compact.endsWith('==') ? 2 : compact.endsWith('=') ? 1 : 0;
  return Math.max(0, Math.floor((compact.length * 3) / 4) - padding);
}

const EXTENSION_OVERRIDES: Readonly<Record<string, string>> = { 'audio/mpeg': 'mp3', 'audio/x-wav': 'wav', 'audio/x-flac': 'flac' };

export function audioFileExtension(mimeType: string): string {
  const type = essence(mimeType);
  const override = EXTENSION_OVERRIDES[type];
  if (override) return override;
  const slash = type.indexOf('/');
  const subtype = slash < 0 ? '' : type.slice(slash + 1);
  return subtype === '' ? 'wav' : subtype;
}

// The audio's size in bytes when it may be sent; otherwise fails with the reason.
export function validateTranscriptionAudio(base64Audio: string, mimeType: string, facts: AudioFacts = {}): number {
  if (!SUPPORTED_AUDIO_TYPES.includes(essence(mimeType))) {
    throw new TranscriptionRequestError(TRANSCRIPTION_MESSAGES.unsupported_audio, 'unsupported_audio');
  }
  const bytes = known(facts.byteSize) ? facts.byteSize : estimateBase64Bytes(base64Audio);
  if (bytes < MIN_TRANSCRIPTION_AUDIO_BYTES) throw new TranscriptionRequestError(TRANSCRIPTION_MESSAGES.empty_audio, 'empty_audio');
  if (bytes > MAX_TRANSCRIPTION_AUDIO_BYTES) {
    throw new TranscriptionRequestError(TRANSCRIPTION_MESSAGES.audio_too_large, 'audio_too_large', 413);
  }
  const duration = facts.audioDurationSeconds;
  if (known(duration) && duration > 0 && duration < MIN_AUDIO_DURATION_SECONDS) {
    throw new TranscriptionRequestError(TRANSCRIPTION_MESSAGES.audio_too_short, 'audio_too_short');
  }
  if (known(facts.peakLevel) && facts.peakLevel <= SILENT_PEAK_LEVEL) {
    throw new TranscriptionRequestError(TRANSCRIPTION_MESSAGES.silent_audio, 'silent_audio');
  }
  return bytes;
}
