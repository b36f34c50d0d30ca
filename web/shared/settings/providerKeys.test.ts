import { describe, expect, it } from 'vitest';
import { extractGroqKey, maskedKeyLabel, normalizeGeminiKey } from './providerKeys';

describe('provider key helpers', () => {
  it.each([
    ['a key between other words', 'my key is gsk_Ab1-_x9 thanks', 'gsk_Ab1-_x9'],
    ['an assignment', 'GROQ_API_KEY="gsk_abcDEF123"', 'gsk_abcDEF123'],
    ['two keys', 'gsk_first gsk_second', 'gsk_first'],
    ['a key of another form', '  sk-other-form \n', 'sk-other-form'],
    ['the prefix alone', ' gsk_ ', 'gsk_'],
    ['the prefix in other case', ' GSK_abc ', 'GSK_abc'],
  ])('extracts from %s', (_name, text, key) => {
    expect(extractGroqKey(text)).toBe(key);
  });

  it('trims a Gemini key', () => {
    expect(normalizeGeminiKey('\t AIzaKey \n')).toBe('AIzaKey');
  });

  it.each([
    ['', 'Not set'],
    [undefined, 'Not set'],
    ['123456789012', 'Set'],
    ['gsk_123456789', 'gsk_123...6789'],
  ])('masks %s as %s', (key, label) => {
    expect(maskedKeyLabel(key)).toBe(label);
  });
});
