// The speech and chat provider's client, made per request. Every option is given explicitly: the
// library would otherwise read GROQ_API_KEY and GROQ_BASE_URL from its environment, retry on its
// own, and refuse to run in a page.
import Groq from 'groq-sdk';
import { serviceAddress } from './addresses';

export function createGroqClient(apiKey: string, timeoutMs: number): Groq {
  return new Groq({
    apiKey,
    baseURL: serviceAddress('groq'),
    maxRetries: 0,
    timeout: timeoutMs,
    dangerouslyAllowBrowser: true,
  });
}
