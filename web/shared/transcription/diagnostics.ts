// An in-memory log of the transcription steps, for inspection from the developer console only.
// It never holds a key or a transcript.
import { TRANSCRIPTION_DIAGNOSTICS_LIMIT } from '../settings/constants';

export type TranscriptionDiagnosticPhase = 'preparing' | 'uploading' | 'waiting' | 'retrying' | 'completed' | 'cancelled' | 'failed';

export interface TranscriptionDiagnostic {
  timestamp: string;
  phase: TranscriptionDiagnosticPhase;
  elapsedMs: number;
  attempt?: number;
  audioBytes: number;
  audioDurationSeconds?: number | null;
  requestId?: string;
  status?: number;
  errorCategory?: string;
}

export const transcriptionDiagnostics: TranscriptionDiagnostic[] = [];

export function recordTranscriptionDiagnostic(entry: TranscriptionDiagnostic): void {
  transcriptionDiagnostics.push(entry);
  const excess = transcriptionDiagnostics.length - TRANSCRIPTION_DIAGNOSTICS_LIMIT;
  if (excess > 0) transcriptionDiagnostics.splice(0, excess);
}
