// The history's derived values against the local clock: the test process runs in Berlin time, so
// the daylight-saving days (29 March and 25 October 2026) are real 23- and 25-hour days.
import { beforeAll, describe, expect, it } from 'vitest';
import type { TranscriptionRecord } from '../../shared/settings/types';
import { computeDayStreak, computeWpm, dayBucket, filterTranscriptions, formatClockTime, groupByDay, historyStatistics } from './historyModel';

beforeAll(() => {
  process.env.TZ = 'Europe/Berlin';
});

const local = (text: string) => new Date(text).toISOString(); // a local time written without a zone
const record = (fields: Partial<TranscriptionRecord>): TranscriptionRecord => ({
  id: fields.id ?? Math.random().toString(36),
  text: 'words',
  duration: '0:10',
  durationSeconds: 10,
  words: 1,
  createdAt: local('2026-03-11T10:00:00'),
  status: 'success',
  ...fields,
});

describe('day groups', () => {
  it('runs in a zone with daylight saving time', () => {
    expect([new Date(2026, 2, 28, 12).getTimezoneOffset(), new Date(2026, 2, 30, 12).getTimezoneOffset()]).toEqual([-60, -120]);
  });

  const cases: [string, string, string, string][] = [
    ['earlier today', '2026-03-11T00:00:01', '2026-03-11T23:59:00', 'Today'],
    ['23:59 yesterday', '2026-03-10T23:59:00', '2026-03-11T00:01:00', 'Yesterday'],
    ['two calendar days ago, under 48 hours', '2026-03-09T23:59:00', '2026-03-11T00:01:00', 'Earlier'],
    ['in the future', '2026-03-12T08:00:00', '2026-03-11T10:00:00', 'Earlier'],
    ['across the 23-hour spring day', '2026-03-29T00:30:00', '2026-03-30T00:30:00', 'Yesterday'],
    ['across the 25-hour autumn day', '2026-10-25T23:30:00', '2026-10-26T00:10:00', 'Yesterday'],
    ['the autumn day itself', '2026-10-25T00:10:00', '2026-10-25T23:50:00', 'Today'],
  ];
  it.each(cases)('%s', (_name, createdAt, now, bucket) => {
    expect(dayBucket(local(createdAt), new Date(local(now)))).toBe(bucket);
  });

  it('keeps list order within each group', () => {
    const now = new Date(local('2026-03-11T12:00:00'));
    const records = [record({ id: 'a' }), record({ id: 'b', createdAt: local('2026-03-10T09:00:00') }), record({ id: 'c', createdAt: local('2026-03-11T08:00:00') })];
    const groups = groupByDay(records, now);
    expect([groups.Today, groups.Yesterday, groups.Earlier].map((group) => group.map((entry) => entry.id))).toEqual([['a', 'c'], ['b'], []]);
  });
});

describe('statistics', () => {
  const now = new Date(local('2026-03-11T12:00:00'));
  it('wpm: 120 words over 30 s and a 1:30 duration without seconds is 60', () => {
    const records = [record({ words: 60, durationSeconds: 30 }), record({ words: 60, duration: '1:30', durationSeconds: undefined as unknown as number })];
    expect(computeWpm(records, 120)).toBe(60);
  });
  const wpmCases: [string, Partial<TranscriptionRecord>[], number][] = [
    ['no words', [{ words: 0 }], 0],
    ['no time', [{ words: 10, durationSeconds: 0, duration: '0:00' }], 0],
    ['a plain number of seconds', [{ words: 10, durationSeconds: undefined, duration: '20' }], 30],
    ['a third part of the duration is ignored', [{ words: 10, durationSeconds: undefined, duration: '0:30:99' }], 20],
    ['dismissed and failed records do not count', [{ words: 10 }, { words: 50, dismissed: true }, { words: 50, status: 'failed' }], 60],
    ['halves round up', [{ words: 5, durationSeconds: 40 }], 8],
  ];
  it.each(wpmCases)('wpm: %s', (_name, fields, wpm) => {
    const records = fields.map((entry) => record(entry as Partial<TranscriptionRecord>));
    expect(historyStatistics(records, now).calculatedWpm).toBe(wpm);
  });

  const streakCases: [string, [string, Partial<TranscriptionRecord>?][], number][] = [
    ['today and yesterday, none the day before', [['2026-03-11T08:00:00'], ['2026-03-10T22:00:00'], ['2026-03-08T10:00:00']], 2],
    ['yesterday only', [['2026-03-10T08:00:00']], 0],
    ['a dismissed record today does not count', [['2026-03-11T08:00:00', { dismissed: true }], ['2026-03-10T08:00:00']], 0],
    ['no counting record', [['2026-03-11T08:00:00', { status: 'cancelled' }]], 0],
    ['over the spring change', [['2026-03-30T08:00:00'], ['2026-03-29T08:00:00'], ['2026-03-28T23:30:00']], 3],
  ];
  it.each(streakCases)('streak: %s', (name, entries, streak) => {
    const today = name === 'over the spring change' ? new Date(local('2026-03-30T12:00:00')) : now;
    expect(computeDayStreak(entries.map(([createdAt, fields]) => record({ createdAt: local(createdAt), ...fields })), today)).toBe(streak);
  });

  it('total words count only successful records that are not dismissed', () => {
    expect(historyStatistics([record({ words: 7 }), record({ words: 5, dismissed: true }), record({ words: 3, status: 'failed' })], now).totalWords).toBe(7);
  });

  // Records an older version stored may lack a field or hold one that does not read as a number.
  const damaged: [string, Partial<TranscriptionRecord>, { totalWords: number; calculatedWpm: number }][] = [
    ['no word count', { words: undefined as unknown as number }, { totalWords: 10, calculatedWpm: 30 }],
    ['no length at all', { duration: undefined as unknown as string, durationSeconds: undefined as unknown as number }, { totalWords: 20, calculatedWpm: 120 }],
    ['a length that is not a number', { duration: 'long', durationSeconds: undefined as unknown as number }, { totalWords: 20, calculatedWpm: 120 }],
    ['minutes that are not a number', { duration: 'x:30', durationSeconds: undefined as unknown as number }, { totalWords: 20, calculatedWpm: 30 }],
    ['a negative length', { durationSeconds: -20 }, { totalWords: 20, calculatedWpm: 120 }],
  ];
  it.each(damaged)('a record with %s beside a sound one: the statistics still add up', (_name, fields, expected) => {
    const records = [record({ words: 10, durationSeconds: 10 }), record({ words: 10, ...fields })];
    expect(historyStatistics(records, now)).toMatchObject(expected);
  });
});

describe('clock time and search', () => {
  it.each([
    ['2026-03-11T00:05:00', '12:05 AM'],
    ['2026-03-11T12:00:00', '12:00 PM'],
    ['2026-03-11T13:07:00', '01:07 PM'],
    ['2026-03-11T11:59:00', '11:59 AM'],
  ])('%s shows as %s', (time, shown) => {
    expect(formatClockTime(local(time))).toBe(shown);
  });

  it('matches the trimmed, lower-cased query in any record; spaces alone keep every record', () => {
    const records = [record({ id: 'a', text: 'Call Dana' }), record({ id: 'b', text: 'dismissed', dismissed: true }), record({ id: 'c', text: '', status: 'failed' })];
    expect(filterTranscriptions(records, '  DANA ').map((entry) => entry.id)).toEqual(['a']);
    expect(filterTranscriptions(records, 'dismiss').map((entry) => entry.id)).toEqual(['b']);
    expect(filterTranscriptions(records, '   ').map((entry) => entry.id)).toEqual(['a', 'b', 'c']);
    const stored = [...records, record({ id: 'd', text: undefined as unknown as string })];
    expect(filterTranscriptions(stored, 'a').map((entry) => entry.id)).toEqual(['a']);
  });
});
