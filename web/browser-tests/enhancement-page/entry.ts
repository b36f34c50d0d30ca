// A page outside the desktop program (no command bridge) that runs the enhancement engine and the
// model catalogs; the browser test drives it through window.enhancementPage.
import { enhanceText } from '../../shared/enhancement';
import { fetchGeminiCatalog } from '../../shared/models';

declare global {
  interface Window {
    enhancementPage: {
      enhance(text: string, keys: { groqApiKey?: string; geminiApiKey?: string }, provider: string): Promise<string>;
      geminiModels(key: string): Promise<string[]>;
    };
  }
}

window.enhancementPage = {
  enhance: (text, keys, provider) => enhanceText(text, keys, { provider }),
  geminiModels: async (key) => (await fetchGeminiCatalog(key)).enhancementModels.map((option) => option.model),
};
document.body.dataset.ready = 'true';
