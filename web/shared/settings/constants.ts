// Defaults, limits and bounds shared by the store, the transcription client, the enhancement
// engine, the key checks and the model catalogs. Each is defined here once.
import type { EnhancementMode, EnhancementProvider, EnhancementTransform } from './types';

export const DEFAULT_TRANSCRIPTION_MODEL = 'whisper-large-v3-turbo';
export const DEFAULT_GROQ_ENHANCEMENT_MODEL = 'openai/gpt-oss-120b';
export const DEFAULT_GEMINI_ENHANCEMENT_MODEL = 'gemini-3.1-flash-lite';
export const DEFAULT_ENHANCEMENT_PROVIDER: EnhancementProvider = 'groq';
export const DEFAULT_ENHANCEMENT_MODE: EnhancementMode = 'polish';

// Milliseconds.
export const GEMINI_DIRECT_TIMEOUT_MS = 10000;
export const GEMINI_KEY_CHECK_TIMEOUT_MS = 10000;
export const GROQ_CHAT_TIMEOUT_MS = 12000;
export const GROQ_MODEL_LIST_TIMEOUT_MS = 10000;
// One limit for every page of the Generative Language model list together.
export const GEMINI_MODEL_LIST_TIMEOUT_MS = 10000;
// A cached model catalog is used up to this age inclusive; the hook forces a fetch this often.
export const MODEL_CATALOG_TTL_MS = 900000;
export const MODEL_CATALOG_REFRESH_MS = 900000;
export const TRANSCRIPTION_REQUEST_TIMEOUT_MS = 18000;
export const TRANSCRIPTION_OVERALL_TIMEOUT_MS = 30000;

export const TRANSCRIPTION_MAX_ATTEMPTS = 2;
// Bytes, both bounds inclusive.
export const MIN_TRANSCRIPTION_AUDIO_BYTES = 64;
export const MAX_TRANSCRIPTION_AUDIO_BYTES = 24 * 1024 * 1024;
// A known duration above 0 and below this is too short.
export const MIN_AUDIO_DURATION_SECONDS = 0.01;
// A known peak level at or below this is silence.
export const SILENT_PEAK_LEVEL = 0.00001;
// A server-requested delay above this ends a transcription instead of retrying it.
export const MAX_TRANSCRIPTION_RETRY_AFTER_MS = 5000;
// A request still unanswered after this is reported as waiting for the service.
export const TRANSCRIPTION_WAITING_REPORT_MS = 700;
// Entries kept in the in-memory transcription diagnostics.
export const TRANSCRIPTION_DIAGNOSTICS_LIMIT = 100;
export const GROQ_KEY_CHECK_TIMEOUT_MS = 10000;

// A key of the speech and chat provider: its published prefix and the run of allowed
// characters after it. Not anchored, so it finds a key inside pasted text.
export const GROQ_KEY_PATTERN = /gsk_[A-Za-z0-9_-]+/;

export interface TextModelRow {
  model: string;
  label: string;
}

export const DEFAULT_GROQ_TEXT_MODELS: readonly TextModelRow[] = [
  { model: DEFAULT_GROQ_ENHANCEMENT_MODEL, label: 'GPT-OSS 120B (Default)' },
  { model: 'openai/gpt-oss-20b', label: 'GPT-OSS 20B' },
];

export const DEFAULT_GEMINI_TEXT_MODELS: readonly TextModelRow[] = [
  { model: DEFAULT_GEMINI_ENHANCEMENT_MODEL, label: 'Gemini 3.1 Flash Lite (Default)' },
  { model: 'gemini-3.5-flash', label: 'Gemini 3.5 Flash' },
];

export const DEFAULT_GROQ_SPEECH_MODELS: readonly TextModelRow[] = [
  { model: DEFAULT_TRANSCRIPTION_MODEL, label: 'Whisper Large v3 Turbo' },
  { model: 'whisper-large-v3', label: 'Whisper Large v3' },
];

function builtin(mode: EnhancementMode, name: string, description: string): EnhancementTransform {
  return { id: mode, name, description, mode, builtin: true };
}

// Always first in every normalised list, in this order; their names, descriptions and modes
// come from here whatever was stored.
export const BUILTIN_TRANSFORMS: readonly EnhancementTransform[] = [
  builtin('polish', 'Polish', 'Remove hesitation and make dictated speech smooth and refined.'),
  builtin('prompt-engineer', 'Prompt Engineer', 'Turn dictated ideas into a clear, accurate AI prompt.'),
  builtin('email-writer', 'Email Writer', 'Turn dictated content into a fluent, well-structured email.'),
  builtin('fix-grammar', 'Fix Grammar', 'Remove speech filler and fix grammar with minimal rewriting.'),
  builtin('todo-list', 'To-do List', 'Extract clear, deduplicated action items from dictated notes.'),
];
