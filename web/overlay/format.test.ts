import { describe, expect, it } from 'vitest';
import type { TranscriptionProgress } from '../shared/recording';
import { LEVEL_BAR_HEIGHTS, easeLevelBar, formatAudioSize, formatProgressLabel, levelBarScale, levelBarsChanged } from './format';

describe('levelBarScale', () => {
  it('clamps between 0.24 and 1', () => {
    // At t = 240π the wobble of bar 0 is 0.16·sin(1.5π) = −0.16: silence would give 0.02.
    expect(levelBarScale(0, 0, 240 * Math.PI)).toBe(0.24);
    expect(levelBarScale(1, 4, 0)).toBe(1);
  });

  it('weights the middle bars above the edge bars at the same wobble', () => {
    // Same wobble phase for both bars: t/160 + 0.9·n equal.
    const middle = levelBarScale(0.3, 4, 0);
    const edge = levelBarScale(0.3, 0, 160 * 0.9 * 4);
    expect(middle - edge).toBeCloseTo(0.3 * 0.9 * (1 - 0.5 / 5.5) - 0.3 * 0.9 * (1 - 4.5 / 5.5), 10);
    expect(middle).toBeGreaterThan(edge);
  });
});

describe('easeLevelBar', () => {
  it.each([
    ['one frame covers its share of 75 ms', 0.24, 0.84, 15, 0.36],
    ['falling eases the same way', 0.84, 0.24, 15, 0.72],
    ['75 ms reach the target', 0.24, 0.84, 75, 0.84],
    ['a long frame stops at the target', 0.24, 0.84, 400, 0.84],
    ['no time, no change', 0.5, 1, 0, 0.5],
    ['a frame stamped before the last one moves nothing', 0.5, 1, -8, 0.5],
  ])('%s', (_case, shown, target, elapsed, expected) => expect(easeLevelBar(shown, target, elapsed)).toBeCloseTo(expected, 10));
});

describe('levelBarsChanged', () => {
  const resting = LEVEL_BAR_HEIGHTS.map(() => 0.24);
  // Bar 4 is 14 px high: a change of its scale by x / 14 moves it by x px.
  const withBar4 = (scale: number) => resting.map((value, index) => (index === 4 ? scale : value));
  it.each([
    ['the same bars', resting, 1, false],
    ['a bar moved by less than a quarter pixel', withBar4(0.24 + 0.2 / 14), 1, false],
    ['a bar moved by more than a quarter pixel', withBar4(0.24 + 0.3 / 14), 1, true],
    ['the same move at twice the pixels per CSS pixel', withBar4(0.24 + 0.15 / 14), 2, true],
    ['a bar falling counts as rising does', withBar4(0.24 - 0.3 / 14), 1, true],
  ])('%s', (_case, scales, ratio, changed) => expect(levelBarsChanged(resting, scales, ratio)).toBe(changed));
});

describe('formatAudioSize', () => {
  it.each([
    [300, '1 KB'],
    [0, '1 KB'],
    [1536, '2 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [1_572_864, '1.5 MB'],
  ])('%d bytes → %s', (bytes, text) => expect(formatAudioSize(bytes)).toBe(text));
});

describe('formatProgressLabel', () => {
  const now = 1_700_000_000_000;
  const report = (fields: Partial<TranscriptionProgress>): TranscriptionProgress => ({
    phase: 'uploading',
    message: 'Uploading',
    startedAt: now - 2_500,
    updatedAt: now,
    ...fields,
  });
  it.each<[string, Partial<TranscriptionProgress>, string]>([
    ['retrying: seconds left, then seconds since the start',
      { phase: 'retrying', message: 'Connection issue · retrying', retryInMs: 2_500, startedAt: now - 7_200, attempt: 1, maxAttempts: 2 },
      'Connection issue · retrying · 3s · 7s'],
    ['uploading shows the size and the attempt', { audioBytes: 1_572_864, attempt: 1, maxAttempts: 2 }, 'Uploading · 1.5 MB · attempt 1/2 · 2s'],
    ['preparing shows the size', { phase: 'preparing', message: 'Preparing audio', audioBytes: 300 }, 'Preparing audio · 1 KB · 2s'],
    ['waiting leaves the size out', { phase: 'waiting', message: 'Waiting', audioBytes: 300, attempt: 2, maxAttempts: 2 }, 'Waiting · attempt 2/2 · 2s'],
    ['no start time, no seconds', { phase: 'preparing', message: 'Preparing audio', startedAt: 0 }, 'Preparing audio'],
    ['a retry already due still says 1s', { phase: 'retrying', message: 'Retrying', retryInMs: 100, updatedAt: now - 5_000, startedAt: 0 }, 'Retrying · 1s'],
  ])('%s', (_name, fields, label) => expect(formatProgressLabel(report(fields), now)).toBe(label));
});
