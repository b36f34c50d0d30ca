import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it } from 'vitest';
import { RECORDED_AUDIO_DATABASE, clearRecordingAudio, deleteRecordingAudio, loadRecordingAudio, saveRecordingAudio } from './recordedAudioStore';

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

// Resolves true when the database could be deleted without waiting: no connection was left open.
function deletedWithoutBlocking(): Promise<boolean> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(RECORDED_AUDIO_DATABASE);
    let blocked = false;
    request.onblocked = () => (blocked = true);
    request.onsuccess = () => resolve(!blocked);
    request.onerror = () => reject(request.error);
  });
}

describe('recorded audio store', () => {
  it('keeps a recording under the entry id, replaces it on a second save and closes its connections', async () => {
    await saveRecordingAudio('rec-1', 'UklGRg==', 'audio/wav');
    await expect(loadRecordingAudio('rec-1')).resolves.toEqual({ id: 'rec-1', base64: 'UklGRg==', mimeType: 'audio/wav' });
    await saveRecordingAudio('rec-1', 'T2dnUw==', 'audio/ogg');
    await saveRecordingAudio('rec-2', 'AAAA', 'audio/wav');
    await expect(loadRecordingAudio('rec-1')).resolves.toEqual({ id: 'rec-1', base64: 'T2dnUw==', mimeType: 'audio/ogg' });
    await expect(deletedWithoutBlocking()).resolves.toBe(true);
  });

  it('answers null for an id it does not hold, also before anything was saved', async () => {
    await expect(loadRecordingAudio('never-saved')).resolves.toBeNull();
    await saveRecordingAudio('rec-1', 'AAAA', 'audio/wav');
    await expect(loadRecordingAudio('rec-2')).resolves.toBeNull();
  });

  it('fails when the database cannot be opened', async () => {
    globalThis.indexedDB = { open: () => { throw new DOMException('IndexedDB is disabled', 'InvalidStateError'); } } as unknown as IDBFactory;
    await expect(saveRecordingAudio('rec-1', 'AAAA', 'audio/wav')).rejects.toThrow('IndexedDB is disabled');
    await expect(loadRecordingAudio('rec-1')).rejects.toThrow('IndexedDB is disabled');
  });

  it('a delete removes only its entry, also one never saved; clearing removes every entry', async () => {
    await saveRecordingAudio('rec-1', 'AAAA', 'audio/wav');
    await saveRecordingAudio('rec-2', 'BBBB', 'audio/webm');
    await deleteRecordingAudio('rec-1');
    await deleteRecordingAudio('never-saved');
    await expect(loadRecordingAudio('rec-1')).resolves.toBeNull();
    await expect(loadRecordingAudio('rec-2')).resolves.toEqual({ id: 'rec-2', base64: 'BBBB', mimeType: 'audio/webm' });
    await clearRecordingAudio();
    await expect(loadRecordingAudio('rec-2')).resolves.toBeNull();
    await expect(deletedWithoutBlocking()).resolves.toBe(true);
  });

  it('a delete issued right after a save of the same id, neither awaited, wins', async () => {
    const saved = saveRecordingAudio('rec-1', 'AAAA', 'audio/wav');
    const deleted = deleteRecordingAudio('rec-1');
    const savedAgain = saveRecordingAudio('rec-2', 'BBBB', 'audio/wav');
    const cleared = clearRecordingAudio();
    await Promise.all([saved, deleted, savedAgain, cleared]);
    await expect(loadRecordingAudio('rec-1')).resolves.toBeNull();
    await expect(loadRecordingAudio('rec-2')).resolves.toBeNull();
  });

  it('a failed operation does not hold back the one queued after it', async () => {
    const working = globalThis.indexedDB;
    let refuseNextOpen = true;
    globalThis.indexedDB = {
      open: (name: string, version?: number) => {
        if (!refuseNextOpen) return working.open(name, version);
        refuseNextOpen = false;
        throw new DOMException('IndexedDB is disabled', 'InvalidStateError');
      },
    } as unknown as IDBFactory;
    const failed = deleteRecordingAudio('rec-1');
    const saved = saveRecordingAudio('rec-1', 'AAAA', 'audio/wav');
    await expect(failed).rejects.toThrow('IndexedDB is disabled');
    await saved;
    await expect(loadRecordingAudio('rec-1')).resolves.toMatchObject({ base64: 'AAAA' });
  });
});
