// Small builders shared by the settings tests.
import type { TranscriptionRecord } from '../settings/types';

const FIRST_TIME = Date.UTC(2025, 0, 1);

// Record n was made n minutes before record 0, so lower numbers are newer.
export function makeRecord(n: number, fields: Partial<TranscriptionRecord> = {}): TranscriptionRecord {
  return {
    id: `t-${n}`,
    text: `text ${n}`,
    duration: '0:02',
    durationSeconds: 2,
    words: 2,
    createdAt: new Date(FIRST_TIME - n * 60_000).toISOString(),
    status: 'success',
    audioBase64: 'UklGRg==',
    audioMimeType: 'audio/wav',
    ...fields,
  };
}

export function seedBlob(state: Record<string, unknown>, version: unknown = 0): void {
  window.localStorage.setItem('quillo-store', JSON.stringify({ state, version }));
}

export function readBlob(): { state: Record<string, unknown>; version: unknown } {
  return JSON.parse(window.localStorage.getItem('quillo-store') ?? 'null');
}

export function storedIds(): string[] {
  return (readBlob().state.transcriptions as TranscriptionRecord[]).map((record) => record.id);
}

// Web storage that throws the browser's quota error for the writes `refuses` picks.
export function refusingStorage(refuses: (key: string) => boolean, storage: Storage = window.localStorage): Storage {
  return new Proxy(storage, {
    get(target, property) {
      if (property === 'setItem')
        return (key: string, value: string) => {
          if (refuses(key)) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
          target.setItem(key, value);
        };
      const value = Reflect.get(target, property);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}
