// Soft-update dismissals and the daily toast allowance, on a clock the test sets.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  applySoftUpdateDismissal,
  evaluateRemoteControl,
  isSoftUpdateDue,
  parseRemoteControlConfig,
  recordSoftUpdateDismissal,
  takeSoftUpdateToastAllowance,
} from './index';
import { CACHE_KEY, DISMISS_KEY, TOAST_KEY, readCacheEntry, writeCacheEntry } from './storage';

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
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('a dismissal hides the prompt for its window, unless asked to ignore it', () => {
    expect(prompt).toMatchObject({ action: 'soft_update_prompt', targetKey: 'windows:105:unknown' });
    recordSoftUpdateDismissal(` ${prompt.targetKey!} `);
    vi.setSystemTime(Date.now() + 23 * HOUR);
    expect(applySoftUpdateDismissal(prompt)).toMatchObject({ action: 'allow', reason: 'soft_update_dismissed', targetKey: 'windows:105:unknown' });
    expect(applySoftUpdateDismissal(prompt, {}, { ignoreSoftUpdateDismissal: true })).toBe(prompt);
    vi.setSystemTime(Date.now() + HOUR);
    expect(applySoftUpdateDismissal(prompt)).toBe(prompt);
  });

  it('a dismissed prompt for a target leaves a later block for the same target in force', () => {
    const block = evaluateRemoteControl({
      config: parseRemoteControlConfig({ schemaVersion: 1, updatePolicy: { windows: { minBuild: 105, blocking: true } } })!,
      source: 'network',
      versionInfo: prompt.versionInfo,
    });
    recordSoftUpdateDismissal(prompt.targetKey!);
    expect(block.targetKey).toBe(prompt.targetKey);
    expect(applySoftUpdateDismissal(block)).toBe(block);
  });

  it('reads what an earlier build kept, under the same names', () => {
    localStorage.setItem('quillo_remote_control_soft_update_dismiss_v1', JSON.stringify({ 'windows:105:unknown': Date.now() }));
    localStorage.setItem('quillo_remote_control_soft_update_toast_v1', JSON.stringify({ 'windows:105:unknown': { day: '2026-03-10', count: 1 } }));
    localStorage.setItem('quillo_remote_control_cache_v1', JSON.stringify({ config: prompt.config, fetchedAt: 5, sourceUrl: 'x', etag: '"e"' }));
    expect(applySoftUpdateDismissal(prompt)).toMatchObject({ reason: 'soft_update_dismissed' });
    expect(takeSoftUpdateToastAllowance('windows:105:unknown')).toBe(false);
    expect(readCacheEntry()).toEqual({ config: prompt.config, fetchedAt: 5, sourceUrl: 'x', etag: '"e"' });
  });

  it.each([
    ['not JSON', '{'],
    ['a time that is not a number', JSON.stringify({ 'windows:105:unknown': 'yesterday' })],
  ])('a dismissal map that is %s counts as empty', (_case, stored) => {
    localStorage.setItem(DISMISS_KEY, stored);
    expect(applySoftUpdateDismissal(prompt)).toBe(prompt);
  });

  it('dismissals of two targets are both kept; a blank target records nothing', () => {
    recordSoftUpdateDismissal('windows:105:unknown');
    recordSoftUpdateDismissal('windows:106:unknown');
    recordSoftUpdateDismissal('   ');
    expect(Object.keys(JSON.parse(localStorage.getItem(DISMISS_KEY)!))).toEqual(['windows:105:unknown', 'windows:106:unknown']);
    expect(applySoftUpdateDismissal(prompt)).toMatchObject({ action: 'allow', reason: 'soft_update_dismissed' });
    expect(isSoftUpdateDue(' windows:106:unknown ', HOUR)).toBe(false);
    expect([isSoftUpdateDue('   ', HOUR), isSoftUpdateDue(undefined, HOUR)]).toEqual([true, true]);
  });

  // Each kept value names itself in its warning: the console is all a developer has of these.
  const storageWarnings: [string, string, () => unknown, string][] = [
    ['the kept document', CACHE_KEY, () => readCacheEntry(), '[RemoteControl] Failed to load remote-control cache.'],
    ['the dismissals', DISMISS_KEY, () => applySoftUpdateDismissal(prompt), '[RemoteControl] Failed to load soft-update dismiss map.'],
    ['the toasts', TOAST_KEY, () => takeSoftUpdateToastAllowance('windows:105:unknown'), '[RemoteControl] Failed to load soft-update toast map.'],
  ];
  it.each(storageWarnings)('%s kept as damaged text warn and count as empty', (_case, key, read, warning) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem(key, '{');
    read();
    expect(warn.mock.calls).toEqual([[warning]]);
  });

  it.each([
    ['the kept document', () => writeCacheEntry({ config: prompt.config, fetchedAt: 0, sourceUrl: 'x', etag: null }), '[RemoteControl] Failed to save remote-control cache.'],
    ['a dismissal', () => recordSoftUpdateDismissal('windows:105:unknown'), '[RemoteControl] Failed to save soft-update dismiss map.'],
    ['a toast', () => takeSoftUpdateToastAllowance('windows:105:unknown'), '[RemoteControl] Failed to save soft-update toast map.'],
  ])('storage that refuses %s warns and keeps nothing', (_case, write, warning) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    write();
    expect(warn.mock.calls).toEqual([[warning]]);
    expect(localStorage.length).toBe(0);
  });

  // What a kept toast map that was damaged leaves: the toast allowed or not, and the target's count
  // kept for today afterwards (a refused toast writes nothing).
  const today = '2026-03-10';
  const toastMaps: [string, string, boolean, number][] = [
    ['not JSON', '{', true, 1],
    ['a list', JSON.stringify([{ day: today, count: 1 }]), true, 1],
    ['an entry that is no record', JSON.stringify({ 'windows:105:unknown': 'shown' }), true, 1],
    ['an entry without a day', JSON.stringify({ 'windows:105:unknown': { count: 1 } }), true, 1],
    ['an entry with a blank day', JSON.stringify({ 'windows:105:unknown': { day: '', count: 1 } }), true, 1],
    ['a count that is no number', JSON.stringify({ 'windows:105:unknown': { day: today, count: 'one' } }), true, 1],
    ['a negative count', JSON.stringify({ 'windows:105:unknown': { day: today, count: -3 } }), true, 1],
    ['a count of 0.6, rounded to one shown', JSON.stringify({ 'windows:105:unknown': { day: today, count: 0.6 } }), false, 0.6],
    ['a toast shown today', JSON.stringify({ 'windows:105:unknown': { day: today, count: 1 } }), false, 1],
  ];
  it.each(toastMaps)('a toast map that is %s', (_case, stored, allowed, count) => {
    localStorage.setItem(TOAST_KEY, stored);
    expect(takeSoftUpdateToastAllowance('windows:105:unknown')).toBe(allowed);
    expect(JSON.parse(localStorage.getItem(TOAST_KEY)!)['windows:105:unknown']).toEqual({ day: today, count });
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
