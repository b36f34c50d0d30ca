// The enhancement engine: prompts, the answer clean-up, both providers and the key check.
export { enhanceText, type EnhancementKeys, type EnhancementOptions } from './engine';
export { buildSystemInstruction, buildTranscriptMessage } from './prompts';
export { cleanEnhancementOutput } from './cleanup';
export { checkGeminiApiKey, extractGeminiResponseText, invokeGeminiCommand, type GeminiGenerateRequest, type GeminiKeyCheck } from './gemini';
export { linkAbortWithTimeout, type LinkedAbort } from './abort';
export { BUILTIN_TRANSFORMS, DEFAULT_GEMINI_TEXT_MODELS, DEFAULT_GROQ_TEXT_MODELS } from '../settings/constants';
export type { EnhancementMode, EnhancementProvider, EnhancementTransform } from '../settings/types';
