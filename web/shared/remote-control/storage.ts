// What the client keeps in local storage: the last good document, soft-update dismissals and the
// toasts shown per day. A storage failure warns and counts as empty.
import { parseRemoteControlConfig } from './evaluate';
import type { RemoteControlCacheEntry } from './types';

export const CACHE_KEY = 'quillo_remote_control_cache_v1';
export const DISMISS_KEY = 'quillo_remote_control_soft_update_dismiss_v1';
export const TOAST_KEY = 'quillo_remote_control_soft_update_toast_v1';

const isObject = (value: unknown): value is Record<string, unknown> =>
  // Stryker disable next-line ConditionalExpression: JSON's numbers, texts and booleans give no entry a map keeps, nor a document
  typeof value === 'object' && value !== null && !Array.isArray(value);

function readJson(key: string, what: string): unknown {
  try {
    const text = localStorage.getItem(key);
    return text === null ? null : JSON.parse(text);
  } catch {
    console.warn(`[RemoteControl] Failed to load ${what}.`);
    return null;
  }
}

function writeJson(key: string, what: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    console.warn(`[RemoteControl] Failed to save ${what}.`);
  }
}

// The kept document is read again as leniently as a fetched one: a damaged copy (an object without
// its parts) would otherwise throw in every evaluation, from the page's start on.
export function readCacheEntry(): RemoteControlCacheEntry | null {
  const value = readJson(CACHE_KEY, 'remote-control cache');
  const config = isObject(value) ? parseRemoteControlConfig(value.config) : null;
  return config ? { ...(value as unknown as RemoteControlCacheEntry), config } : null;
}

export function writeCacheEntry(entry: RemoteControlCacheEntry): void {
  writeJson(CACHE_KEY, 'remote-control cache', entry);
}

function readDismissMap(): Record<string, number> {
  const value = readJson(DISMISS_KEY, 'soft-update dismiss map');
  if (!isObject(value)) return {};
  return Object.fromEntries(Object.entries(value).filter((entry): entry is [string, number] => Number.isFinite(entry[1])));
}

export function isSoftUpdateDue(targetKey: string | undefined, windowMs: number): boolean {
  const key = targetKey?.trim();
  if (!key) return true;
  const dismissedAt = readDismissMap()[key];
  return dismissedAt === undefined || Date.now() - dismissedAt >= windowMs;
}

export function recordSoftUpdateDismissal(targetKey: string): void {
  const key = targetKey.trim();
  if (!key) return;
  writeJson(DISMISS_KEY, 'soft-update dismiss map', { ...readDismissMap(), [key]: Date.now() });
}

interface ToastDay {
  day: string;
  count: number;
}

function readToastMap(): Record<string, ToastDay> {
  const value = readJson(TOAST_KEY, 'soft-update toast map');
  if (!isObject(value)) return {};
  const map: Record<string, ToastDay> = {};
  for (const [key, entry] of Object.entries(value)) {
    if (!isObject(entry) || typeof entry.day !== 'string' || !entry.day) continue;
    const count = Number.isFinite(entry.count) ? Math.max(0, Math.round(entry.count as number)) : 0;
    map[key] = { day: entry.day, count };
  }
  return map;
}

// True, and counted, when a toast for this target may still be shown today (UTC).
export function takeSoftUpdateToastAllowance(targetKey: string, perDay = 1): boolean {
  const key = targetKey.trim();
  if (!key) return false;
  const today = new Date().toISOString().slice(0, 10);
  const map = readToastMap();
  const used = map[key]?.day === today ? map[key].count : 0;
  if (used >= perDay) return false;
  writeJson(TOAST_KEY, 'soft-update toast map', { ...map, [key]: { day: today, count: used + 1 } });
  return true;
}
