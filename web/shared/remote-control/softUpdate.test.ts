// Soft-update dismissals and the daily toast allowance, on a clock the test sets.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applySoftUpdateDismissal, evaluateRemoteControl, parseRemoteControlConfig, recordSoftUpdateDismissal, takeSoftUpdateToastAllowance } from './index';
import { DISMISS_KEY, TOAST_KEY } from './storage';

const HOUR = 3_600_000;
const prompt = evaluateRemoteControl({
  config: parseRemoteControlConfig({ schemaVersion: 1, updatePolicy: { windows: { minBuild: 105 } } })!,
  source: 'network',
  versionInfo: { platform: 'windows', versionName: '1.0.4', buildCode: 104 },
});

describe('soft update', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-10T22:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  it('a dismissal hides the prompt for its window, unless asked to ignore it', () => {
    expect(prompt).toMatchObject({ action: 'soft_update_prompt', targetKey: 'windows:105:unknown' });
    recordSoftUpdateDismissal(` ${prompt.targetKey!} `);
    vi.setSystemTime(Date.now() + 23 * HOUR);
    expect(applySoftUpdateDismissal(prompt)).toMatchObject({ action: 'allow', reason: 'soft_update_dismissed', targetKey: 'windows:105:unknown' });
    expect(applySoftUpdateDismissal(prompt, {}, { ignoreSoftUpdateDismissal: true })).toBe(prompt);
    vi.setSystemTime(Date.now() + HOUR);
    expect(applySoftUpdateDismissal(prompt)).toBe(prompt);
  });

  it.each([
    ['not JSON', '{'],
    ['a time that is not a number', JSON.stringify({ 'windows:105:unknown': 'yesterday' })],
  ])('a dismissal map that is %s counts as empty', (_case, stored) => {
    localStorage.setItem(DISMISS_KEY, stored);
    expect(applySoftUpdateDismissal(prompt)).toBe(prompt);
  });

  it('allows one toast a day per target by default, two when asked, and again the next UTC day', () => {
    expect(takeSoftUpdateToastAllowance('windows:105:unknown')).toBe(true);
    expect(takeSoftUpdateToastAllowance('windows:105:unknown')).toBe(false);
    expect(takeSoftUpdateToastAllowance('windows:106:unknown')).toBe(true);
    expect(takeSoftUpdateToastAllowance('   ')).toBe(false);
    expect(takeSoftUpdateToastAllowance('windows:107:unknown', 2)).toBe(true);
    expect(takeSoftUpdateToastAllowance('windows:107:unknown', 2)).toBe(true);
    expect(takeSoftUpdateToastAllowance('windows:107:unknown', 2)).toBe(false);
    vi.setSystemTime(new Date('2026-03-11T00:30:00Z'));
    expect(takeSoftUpdateToastAllowance('windows:105:unknown')).toBe(true);
    expect(JSON.parse(localStorage.getItem(TOAST_KEY)!)).toMatchObject({
      'windows:105:unknown': { day: '2026-03-11', count: 1 },
      'windows:106:unknown': { day: '2026-03-10', count: 1 },
    });
  });
});
