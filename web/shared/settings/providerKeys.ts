// How the pages take in and show the user's provider keys. Nothing here keeps or logs a key.
import { GROQ_KEY_PATTERN } from './constants';

// The key inside pasted text (a configuration line, a sentence), else the text trimmed.
export function extractGroqKey(text: string): string {
  return text.match(GROQ_KEY_PATTERN)?.[0] ?? text.trim();
}

export function normalizeGeminiKey(text: string): string {
  return text.trim();
}

// Short keys are never shown in part, long ones only by their ends.
export function maskedKeyLabel(key: string | null | undefined): string {
  if (!key) return 'Not set';
  if (key.length <= 12) return 'Set';
  return `${key.slice(0, 7)}...${key.slice(-4)}`;
}
