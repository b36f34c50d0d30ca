import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { wavBase64, wavBytes } from '../../shared/testing/audioFixtures';
import { onDownloadAudio } from './downloadAudio';
import { saveRecordingAudio } from './recordedAudioStore';

const AUDIO = wavBase64(40);
let bridge: FakeBridge;
let downloads: { fileName: string; blob: Blob }[];
let blobs: Map<string, Blob>;

// The save dialog answers `chosen` (or fails); the file write succeeds or is refused.
function answers(chosen: string | null | Error, writes: 'work' | 'refused') {
  bridge.commands = {
    'plugin:dialog|save': () => {
      if (chosen instanceof Error) throw chosen.message;
      return chosen;
    },
    'plugin:fs|write_file': () => {
      if (writes === 'refused') throw 'Command plugin:fs|write_file not allowed by ACL';
      return null;
    },
  };
}

const commands = () => bridge.invoked.map((call) => call.command);

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  bridge = installFakeBridge();
  downloads = [];
  blobs = new Map();
  URL.createObjectURL = (blob: Blob) => {
    const url = `blob:test/${blobs.size}`;
    blobs.set(url, blob);
    return url;
  };
  URL.revokeObjectURL = () => undefined;
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    downloads.push({ fileName: this.download, blob: blobs.get(this.href)! });
  });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('onDownloadAudio', () => {
  it('offers the file under its name with the audio filter and writes the bytes to the chosen path', async () => {
    answers('/home/user/quillo-recording-rec-1.wav', 'work');
    await onDownloadAudio({ id: 'rec-1', audioBase64: AUDIO, audioMimeType: 'audio/wav' });
    const [dialog, write] = bridge.invoked;
    expect(dialog).toEqual({
      command: 'plugin:dialog|save',
      args: { defaultPath: 'quillo-recording-rec-1.wav', filters: [{ name: 'Audio File', extensions: ['wav'] }] },
    });
    expect(write.command).toBe('plugin:fs|write_file');
    expect(write.args).toEqual({ path: '/home/user/quillo-recording-rec-1.wav', contents: Array.from(wavBytes(40)) });
    expect(downloads).toEqual([]);
  });

  it('stops when the dialog is cancelled', async () => {
    answers(null, 'work');
    await onDownloadAudio({ id: 'rec-1', audioBase64: AUDIO, audioMimeType: 'audio/wav' });
    expect(commands()).toEqual(['plugin:dialog|save']);
    expect(downloads).toEqual([]);
  });

  it.each([
    ['the write is refused', '/tmp/x.wav', 'refused' as const, ['plugin:dialog|save', 'plugin:fs|write_file']],
    ['the dialog fails', new Error('no display'), 'work' as const, ['plugin:dialog|save']],
  ])('falls back to the page download when %s', async (_case, chosen, writes, invoked) => {
    answers(chosen, writes);
    await onDownloadAudio({ id: 'rec-2', audioBase64: AUDIO, audioMimeType: 'audio/webm' });
    expect(commands()).toEqual(invoked);
    expect(downloads.map((download) => [download.fileName, download.blob.type])).toEqual([['quillo-recording-rec-2.webm', 'audio/webm']]);
    expect(new Uint8Array(await downloads[0].blob.arrayBuffer())).toEqual(wavBytes(40));
    expect(console.warn).toHaveBeenCalledOnce();
  });

  it('finds the audio in the store when the entry in memory has none, as after a restart', async () => {
    await saveRecordingAudio('rec-3', AUDIO, 'audio/wav');
    answers('/tmp/saved.wav', 'refused');
    await onDownloadAudio({ id: 'rec-3' });
    expect(downloads.map((download) => download.fileName)).toEqual(['quillo-recording-rec-3.wav']);
  });

  it('does nothing when no audio is kept for the entry or the store cannot be read', async () => {
    answers('/tmp/saved.wav', 'work');
    await onDownloadAudio({ id: 'missing', audioMimeType: 'audio/wav' });
    globalThis.indexedDB = { open: () => { throw new Error('IndexedDB is disabled'); } } as unknown as IDBFactory;
    await onDownloadAudio({ id: 'rec-4' });
    expect(bridge.invoked).toEqual([]);
    expect(downloads).toEqual([]);
  });
});
