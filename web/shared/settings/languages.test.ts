import { describe, expect, it } from 'vitest';
import { AUTO_DETECT_LANGUAGE, LANGUAGES } from './languages';

// The label is what the picker shows and the blob keeps; the code is what the speech service
// gets. A blank, repeated or misplaced row would send the wrong language or none.
describe('audio languages', () => {
  const labels = LANGUAGES.map((row) => row.label);
  const codes = LANGUAGES.map((row) => row.code);

  it('has one row per label and per code, in the alphabetical order of the picker', () => {
    expect(new Set(labels).size).toBe(LANGUAGES.length);
    expect(new Set(codes).size).toBe(LANGUAGES.length);
    expect(labels).toEqual([...labels].sort((a, b) => a.localeCompare(b, 'en')));
    expect(labels).not.toContain(AUTO_DETECT_LANGUAGE);
  });

  it('gives every label a two- or three-letter language code', () => {
    expect(labels.every((label) => /^[A-Z][A-Za-z ]+$/.test(label))).toBe(true);
    expect(codes.filter((code) => !/^[a-z]{2,3}$/.test(code))).toEqual([]);
  });
});
