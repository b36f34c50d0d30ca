// The two key editors of the settings page: paste, and "Test & Save" for each provider. The
// steps report to the editor through `report`; a report after the field was edited still lands
// (a test in flight finishes), but only the first report puts text into the field.
import type { GeminiKeyCheck } from '../../shared/enhancement';
import type { CatalogFetchOptions, ModelCatalog } from '../../shared/models';
import { extractGroqKey, normalizeGeminiKey } from '../../shared/settings';

// The speech provider's key prefix, as the key fields' placeholder.
export const GROQ_KEY_PLACEHOLDER = 'gsk_...';

export type KeyStatus = 'idle' | 'testing' | 'valid' | 'invalid';

export interface KeyEditorState {
  text: string;
  status: KeyStatus;
  message: string;
}

export type KeyProvider = 'groq' | 'gemini';
export type ReportKeyState = (patch: Partial<KeyEditorState>) => void;

export const KEY_TEXTS = {
  clipboardBlocked: 'Clipboard access was blocked.',
  groqTesting: 'Testing Groq connection...',
  groqRejected: 'Groq rejected this key. Check it and try again.',
  geminiFetching: 'Fetching available Gemini models...',
  geminiRejectedModel: 'Gemini rejected this key or model.',
  geminiRejected: 'Gemini rejected this key. Check it and try again.',
} as const;

const MASK = '••••';

// A failure text as the page may show it: never with the key in it, whatever the service echoed.
export function messageWithoutKey(message: string, key: string): string {
  const trimmed = key.trim();
  return trimmed ? message.split(trimmed).join(MASK) : message;
}

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

export const normalizeKeyText = (provider: KeyProvider, text: string) => (provider === 'groq' ? extractGroqKey(text) : normalizeGeminiKey(text));

// The clipboard's key for the field, or null when the clipboard held nothing usable.
export async function pastedKey(provider: KeyProvider, readClipboard: () => Promise<string>): Promise<Partial<KeyEditorState> | null> {
  let text: string;
  try {
    text = await readClipboard();
  } catch {
    return { status: 'invalid', message: KEY_TEXTS.clipboardBlocked };
  }
  const key = normalizeKeyText(provider, text ?? '');
  return key ? { text: key, status: 'idle', message: '' } : null;
}

export interface GroqKeyTestDeps {
  fetchGroqCatalog(key: string, options: CatalogFetchOptions): Promise<ModelCatalog>;
  currentSpeechModel(): string;
  // Writes the key and speech model to the store (no broadcast: neither is synced).
  save(key: string, speechModel: string): void;
}

// The speech model stays when the new list has it, else becomes its first, else stays.
export function speechModelAfterTest(current: string, catalog: ModelCatalog): string {
  const models = catalog.transcriptionModels;
  if (models.some((option) => option.model === current)) return current;
  return models[0]?.model ?? current;
}

export async function testAndSaveGroqKey(fieldText: string, deps: GroqKeyTestDeps, report: ReportKeyState): Promise<void> {
  const key = extractGroqKey(fieldText);
  report({ text: key, status: 'testing', message: KEY_TEXTS.groqTesting });
  try {
    const catalog = await deps.fetchGroqCatalog(key, { force: true });
    deps.save(key, speechModelAfterTest(deps.currentSpeechModel(), catalog));
    report({
      status: 'valid',
      message: `Groq key verified. Found ${catalog.enhancementModels.length} text and ${catalog.transcriptionModels.length} speech models.`,
    });
  } catch (error) {
    report({ status: 'invalid', message: messageWithoutKey(failureText(error) || KEY_TEXTS.groqRejected, key) });
  }
}

export interface GeminiKeyTestDeps {
  fetchGeminiCatalog(key: string, options: CatalogFetchOptions): Promise<ModelCatalog>;
  checkGeminiApiKey(key: string, model: string): Promise<GeminiKeyCheck>;
  currentModel(): string;
  // Writes key and model in one broadcast change, so the other windows take both.
  save(key: string, model: string): void;
}

export async function testAndSaveGeminiKey(fieldText: string, deps: GeminiKeyTestDeps, report: ReportKeyState): Promise<void> {
  const key = normalizeGeminiKey(fieldText);
  report({ text: key, status: 'testing', message: KEY_TEXTS.geminiFetching });
  try {
    const catalog = await deps.fetchGeminiCatalog(key, { force: true });
    const models = catalog.enhancementModels;
    const current = deps.currentModel();
    const model = models.some((option) => option.model === current) ? current : (models[0]?.model ?? current);
    report({ message: `Testing Gemini with ${model}...` });
    const check = await deps.checkGeminiApiKey(key, model);
    if (!check.ok) throw new Error(check.message || KEY_TEXTS.geminiRejectedModel);
    deps.save(key, model);
    report({ status: 'valid', message: `Gemini key verified. Found ${models.length} text models.` });
  } catch (error) {
    report({ status: 'invalid', message: messageWithoutKey(failureText(error) || KEY_TEXTS.geminiRejected, key) });
  }
}
