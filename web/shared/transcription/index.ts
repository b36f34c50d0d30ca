// The speech service's client: transcription with bounded retries and the key check.
export {
  TRANSCRIPTION_CANCELLED,
  TRANSCRIPTION_PROMPT,
  checkGroqApiKey,
  transcribeAudio,
  transcriptionLanguageCode,
  waitBeforeRetry,
  type TranscriptionOptions,
  type TranscriptionResult,
  type TranscriptionTuning,
} from './transcribe';
export {
  TRANSCRIPTION_MESSAGES,
  TranscriptionRequestError,
  classifyTranscriptionError,
  parseRetryAfterMs,
  summarizeTranscriptionError,
  type TranscriptionErrorCategory,
  type TranscriptionErrorInfo,
} from './errors';
export { SUPPORTED_AUDIO_TYPES, audioFileExtension, estimateBase64Bytes, validateTranscriptionAudio, type AudioFacts } from './audio';
export { recordTranscriptionDiagnostic, transcriptionDiagnostics, type TranscriptionDiagnostic, type TranscriptionDiagnosticPhase } from './diagnostics';
export { base64ToBlob } from '../recording/audioBlob';
export type { TranscriptionProgress } from '../recording/types';
export { DEFAULT_TRANSCRIPTION_MODEL } from '../settings/constants';
