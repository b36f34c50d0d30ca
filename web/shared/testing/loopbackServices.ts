// Both providers' loopback stand-ins, with the pages' service addresses pointed at them for the
// length of a test file.
import { startGeminiServer, type GeminiStub } from '../../test-servers/gemini.mjs';
import { startGroqServer, type GroqStub } from '../../test-servers/groq.mjs';
import { SERVICE_ADDRESSES_GLOBAL } from '../services';

export interface LoopbackServices {
  groq: GroqStub;
  gemini: GeminiStub;
  close(): Promise<void>;
}

export async function startLoopbackServices(
  options: { groq?: Parameters<typeof startGroqServer>[0]; gemini?: Parameters<typeof startGeminiServer>[0] } = {},
): Promise<LoopbackServices> {
  const [groq, gemini] = await Promise.all([startGroqServer({ apiKey: 'gsk_test', ...options.groq }), startGeminiServer(options.gemini)]);
  const globals = globalThis as Record<string, unknown>;
  globals[SERVICE_ADDRESSES_GLOBAL] = { groq: groq.url, gemini: gemini.url };
  return {
    groq,
    gemini,
    close: async () => {
      delete globals[SERVICE_ADDRESSES_GLOBAL];
      await Promise.all([groq.close(), gemini.close()]);
    },
  };
}
