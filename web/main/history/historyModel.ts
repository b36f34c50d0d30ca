// The history page's derived values, as plain functions of the records and the clock: the
// search, the day groups, the statistics and the clock time of a row. Times are local; days are
// local calendar days, so a day of 23 or 25 hours still counts as one.
import type { TranscriptionRecord } from '../../shared/settings/types';

export type DayBucket = 'Today' | 'Yesterday' | 'Earlier';
export const DAY_BUCKETS: readonly DayBucket[] = ['Today', 'Yesterday', 'Earlier'];

const DAY_MS = 86_400_000;

function localMidnight(time: Date): number {
  return new Date(time.getFullYear(), time.getMonth(), time.getDate()).getTime();
}

// Whole local calendar days from the record's day to today's (negative in the future).
function daysAgo(createdAt: string, now: Date): number {
  return Math.round((localMidnight(now) - localMidnight(new Date(createdAt))) / DAY_MS);
}

export function dayBucket(createdAt: string, now: Date = new Date()): DayBucket {
  const days = daysAgo(createdAt, now);
  if (days === 0) return 'Today';
  if (days === 1) return 'Yesterday';
  return 'Earlier';
}

export function filterTranscriptions(records: readonly TranscriptionRecord[], searchQuery: string): TranscriptionRecord[] {
  const query = searchQuery.toLowerCase().trim();
  // Stryker disable next-line ConditionalExpression: an empty query is in every text, so the filter keeps all records too
  if (!query) return [...records];
  return records.filter((record) => (record.text ?? '').toLowerCase().includes(query));
}

export function groupByDay(records: readonly TranscriptionRecord[], now: Date = new Date()): Record<DayBucket, TranscriptionRecord[]> {
  const groups: Record<DayBucket, TranscriptionRecord[]> = { Today: [], Yesterday: [], Earlier: [] };
  for (const record of records) groups[dayBucket(record.createdAt, now)].push(record);
  return groups;
}

function counts(record: TranscriptionRecord): boolean {
  return record.status === 'success' && !record.dismissed;
}

export function totalWordsOf(records: readonly TranscriptionRecord[]): number {
  return records.filter(counts).reduce((sum, record) => sum + (Number.isFinite(record.words) ? record.words : 0), 0);
}

function numberOrZero(text: string): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : 0;
}

// A record's length in seconds: the number when kept, else "m:ss", else a plain number.
export function recordSeconds(record: Pick<TranscriptionRecord, 'duration' | 'durationSeconds'>): number {
  if (typeof record.durationSeconds === 'number') return record.durationSeconds;
  if (typeof record.duration !== 'string') return 0;
  const { duration } = record;
  if (duration.includes(':')) {
    const [minutes, seconds] = duration.split(':');
    return numberOrZero(minutes) * 60 + numberOrZero(seconds);
  }
  return numberOrZero(duration);
}

export function computeWpm(records: readonly TranscriptionRecord[], totalWords: number): number {
  let minutes = 0;
  for (const record of records.filter(counts)) {
    const seconds = recordSeconds(record);
    // Stryker disable next-line EqualityOperator: a length of 0 adds nothing to the time
    if (seconds > 0) minutes += seconds / 60;
  }
  if (minutes === 0) return 0;
  return Math.round(totalWords / minutes);
}

// Consecutive local days with a counted record, counting back from today.
export function computeDayStreak(records: readonly TranscriptionRecord[], now: Date = new Date()): number {
  const days = new Set(records.filter(counts).map((record) => localMidnight(new Date(record.createdAt))));
  let streak = 0;
  const day = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  while (days.has(day.getTime())) {
    streak += 1;
    day.setDate(day.getDate() - 1);
  }
  return streak;
}

const twoDigits = (value: number) => String(value).padStart(2, '0');

// "12:05 AM", "01:07 PM": twelve-hour local time, the same in every locale.
export function formatClockTime(createdAt: string): string {
  const time = new Date(createdAt);
  const hours = time.getHours();
  return `${twoDigits(hours % 12 === 0 ? 12 : hours % 12)}:${twoDigits(time.getMinutes())} ${hours >= 12 ? 'PM' : 'AM'}`;
}

export interface HistoryStatistics {
  totalWords: number;
  calculatedWpm: number;
  currentStreak: number;
}

export function historyStatistics(records: readonly TranscriptionRecord[], now: Date = new Date()): HistoryStatistics {
  const totalWords = totalWordsOf(records);
  return { totalWords, calculatedWpm: computeWpm(records, totalWords), currentStreak: computeDayStreak(records, now) };
}
