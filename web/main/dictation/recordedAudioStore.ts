// Each history entry's recording, kept in the page's IndexedDB so a retry or a download still
// works after the settings store dropped the audio. The database is opened for each operation
// and closed after it. Operations run one after another in the order they were called, so a
// delete issued right after a save of the same id (a record deleted while its audio is still
// being written) removes what the save wrote.
export const RECORDED_AUDIO_DATABASE = 'quillo-audio';
export const RECORDED_AUDIO_VERSION = 1;
export const RECORDINGS_STORE = 'recordings';

export interface StoredRecording {
  id: string; // the history entry's id
  base64: string;
  mimeType: string;
}

function openRecordedAudio(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(RECORDED_AUDIO_DATABASE, RECORDED_AUDIO_VERSION);
    request.onupgradeneeded = () => {
      const database = request.result;
      if (!database.objectStoreNames.contains(RECORDINGS_STORE)) database.createObjectStore(RECORDINGS_STORE, { keyPath: 'id' });
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

let previousOperation: Promise<unknown> = Promise.resolve();

function inCallOrder<T>(operation: () => Promise<T>): Promise<T> {
  const result = previousOperation.then(operation, operation);
  previousOperation = result.catch(() => undefined);
  return result;
}

function withRecordedAudio<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore, done: (value: T) => void, fail: (error: unknown) => void) => void): Promise<T> {
  return inCallOrder(() => runTransaction(mode, work));
}

async function runTransaction<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore, done: (value: T) => void, fail: (error: unknown) => void) => void): Promise<T> {
  const database = await openRecordedAudio();
  try {
    return await new Promise<T>((resolve, reject) => {
      const transaction = database.transaction(RECORDINGS_STORE, mode);
      transaction.onabort = () => reject(transaction.error ?? new Error('The recorded audio transaction was aborted'));
      work(transaction.objectStore(RECORDINGS_STORE), resolve, reject);
    });
  } finally {
    database.close();
  }
}

// Stores or replaces the entry; resolves once the write transaction has completed.
export function saveRecordingAudio(id: string, base64: string, mimeType: string): Promise<void> {
  return writeAndComplete((store) => store.put({ id, base64, mimeType } satisfies StoredRecording));
}

export function loadRecordingAudio(id: string): Promise<StoredRecording | null> {
  return withRecordedAudio<StoredRecording | null>('readonly', (store, done, fail) => {
    const request = store.get(id);
    request.onerror = () => fail(request.error);
    request.onsuccess = () => done((request.result as StoredRecording | undefined) ?? null);
  });
}

function writeAndComplete(request: (store: IDBObjectStore) => IDBRequest): Promise<void> {
  return withRecordedAudio<void>('readwrite', (store, done, fail) => {
    const pending = request(store);
    pending.onerror = () => fail(pending.error);
    pending.transaction!.oncomplete = () => done();
  });
}

// Removes the entry's recording (none kept is no error); resolves once the deletion is written.
export function deleteRecordingAudio(id: string): Promise<void> {
  return writeAndComplete((store) => store.delete(id));
}

// Removes every recording, for a cleared history.
export function clearRecordingAudio(): Promise<void> {
  return writeAndComplete((store) => store.clear());
}
