// The onboarding's actions as plain functions over what the main window hands them: the key
// check behind "Test Key" and "Next Step", the clipboard paste, and finishing.
import { extractGroqKey } from '../../shared/settings';

export const ONBOARDING_TEXTS = {
  keyVerified: 'Groq key verified. You can continue.',
  keyInvalid: 'Invalid API key. Please check your key and try again.',
} as const;

export type KeyCheckPurpose = 'test' | 'next';

export interface KeyCheckDeps {
  apiKey(): string;
  writeKey(key: string): void;
  checkGroqApiKey(key: string): Promise<boolean>;
  setValidating(validating: boolean): void;
  setMessage(message: string | null): void;
  startNext(): void;
}

export async function runKeyCheck(purpose: KeyCheckPurpose, deps: KeyCheckDeps): Promise<void> {
  const key = extractGroqKey(deps.apiKey());
  if (!key) return;
  deps.setValidating(true);
  deps.setMessage(null);
  deps.writeKey(key);
  try {
    const valid = await deps.checkGroqApiKey(key);
    if (!valid) deps.setMessage(ONBOARDING_TEXTS.keyInvalid);
    else if (purpose === 'test') deps.setMessage(ONBOARDING_TEXTS.keyVerified);
    else deps.startNext();
  } finally {
    deps.setValidating(false);
  }
}

export const isSuccessMessage = (message: string) => message.startsWith('Groq key verified');

// A refused read or a clipboard without a key changes nothing and says nothing.
export async function pasteKeyFromClipboard(readClipboard: () => Promise<string>, writeKey: (key: string) => void): Promise<void> {
  let text: string;
  try {
    text = await readClipboard();
  } catch {
    return;
  }
  const key = extractGroqKey(text ?? '');
  if (key) writeKey(key);
}

export interface FinishDeps {
  soundsOn(): boolean;
  playSound(name: 'achievement', enabled: boolean): void;
  completeOnboarding(): void;
  apiKey(): string;
  track(name: 'onboarding_completed', params: { has_api_key: boolean }): void;
}

export function finishOnboarding(deps: FinishDeps): void {
  if (deps.soundsOn()) deps.playSound('achievement', true);
  deps.completeOnboarding();
  deps.track('onboarding_completed', { has_api_key: deps.apiKey().trim() !== '' });
}

export type MicPermission = 'unknown' | 'checking' | 'granted' | 'denied';

export function microphoneCardTitle(permission: MicPermission): string {
  if (permission === 'checking') return 'Requesting microphone access';
  if (permission === 'granted') return 'Microphone is ready';
  if (permission === 'denied') return 'Microphone permission needed';
  return 'Prepare microphone access';
}

export const MICROPHONE_DEFAULT_MESSAGE = 'Quillo needs microphone access to test dictation before launch.';

export function testAreaPlaceholder(isRecording: boolean, isTranscribing: boolean): string {
  if (isTranscribing) return 'Transcribing...';
  if (isRecording) return 'Listening...';
  return 'Press your hotkey, then speak or type something to test...';
}
