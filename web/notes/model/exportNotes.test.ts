import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge } from '../../shared/testing/fakeBridge';
import { buildNotesCsv, buildPortableJson, downloadBlob, exportFileBaseName, exportNotes } from './exportNotes';
import { buildNotesPdf } from './pdf';
import { makeNote } from './testNotes';
import type { ExportFormat } from './types';

const NOW = Date.UTC(2025, 2, 7, 14, 5, 9, 123);
const BASE = 'quillo-notes-2025-03-07-14-05-09';

// The save dialog answers `chosen`; file writes are refused unless `writesWork`. Gives the
// recorded commands.
function installBridge(chosen: string | null, writesWork: boolean) {
  const bridge = installFakeBridge();
  const written = () => null;
  bridge.commands = {
    'plugin:dialog|save': () => chosen,
    ...(writesWork ? { 'plugin:fs|write_text_file': written, 'plugin:fs|write_file': written } : {}),
  };
  return bridge.invoked;
}

interface Download {
  fileName: string;
  blob: Blob;
  attached: boolean;
}

let downloads: Download[];
let revoked: string[];
let blobs: Map<string, Blob>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout'], now: NOW });
  downloads = [];
  revoked = [];
  blobs = new Map();
  URL.createObjectURL = (blob: Blob) => {
    const url = `blob:test/${blobs.size}`;
    blobs.set(url, blob);
    return url;
  };
  URL.revokeObjectURL = (url: string) => {
    revoked.push(url);
  };
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    downloads.push({ fileName: this.download, blob: blobs.get(this.href)!, attached: document.body.contains(this) });
  });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  removeFakeBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const notes = [
  makeNote('a', { title: 'A', markdown: 'alpha', folder: 'Work', tags: ['t'], custom: true, createdAt: 1, updatedAt: 2 }),
];

describe('export files', () => {
  it('names files after the UTC time', () => {
    expect(exportFileBaseName(new Date(NOW))).toBe(BASE);
    expect(exportFileBaseName(new Date(Date.UTC(2031, 11, 31, 23, 59, 0)))).toBe('quillo-notes-2031-12-31-23-59-00');
  });

  it('writes portable JSON with every key the window holds', () => {
    const text = buildPortableJson(notes, new Date(NOW));
    expect(text.startsWith('{\n  "app": "quillo-notes",\n  "version": 2,\n  "exportedAt": "2025-03-07T14:05:09.123Z",\n  "notes": [\n    {\n      "id": "a",')).toBe(true);
    expect(text.endsWith('}')).toBe(true);
    expect(JSON.parse(text).notes).toEqual(notes);
  });
});

const formats: { format: ExportFormat; fileName: string; filter: object; mimeType: string; write: string }[] = [
  { format: 'portable', fileName: `${BASE}.quillo-notes.json`, filter: { name: 'Quillo Notes', extensions: ['json'] }, mimeType: 'application/json;charset=utf-8', write: 'plugin:fs|write_text_file' },
  { format: 'csv', fileName: `${BASE}.csv`, filter: { name: 'CSV Document', extensions: ['csv'] }, mimeType: 'text/csv;charset=utf-8', write: 'plugin:fs|write_text_file' },
  { format: 'pdf', fileName: `${BASE}.pdf`, filter: { name: 'PDF Document', extensions: ['pdf'] }, mimeType: 'application/pdf', write: 'plugin:fs|write_file' },
];

describe.each(formats)('exportNotes as $format', ({ format, fileName, filter, mimeType, write }) => {
  it('asks for a place and writes nothing when the dialog is cancelled', async () => {
    const calls = installBridge(null, true);
    await exportNotes(notes, format);
    expect(calls).toEqual([{ command: 'plugin:dialog|save', args: { defaultPath: fileName, filters: [filter] } }]);
    expect(downloads).toEqual([]);
  });

  it('writes to the chosen path', async () => {
    const calls = installBridge('/home/u/out', true);
    await exportNotes(notes, format);
    expect(calls.map((call) => call.command)).toEqual(['plugin:dialog|save', write]);
    expect(calls[1].args).toMatchObject({ path: '/home/u/out' });
    expect(downloads).toEqual([]);
  });

  it('offers a download when the write is refused', async () => {
    installBridge('/home/u/out', false);
    await exportNotes(notes, format);
    expect(downloads).toHaveLength(1);
    expect(downloads[0]).toMatchObject({ fileName, attached: true });
    expect(downloads[0].blob.type).toBe(mimeType);
    const expected = {
      portable: new TextEncoder().encode(buildPortableJson(notes, new Date(NOW))),
      csv: new TextEncoder().encode(buildNotesCsv(notes)),
      pdf: buildNotesPdf(notes),
    }[format];
    expect(Array.from(new Uint8Array(await downloads[0].blob.arrayBuffer()))).toEqual(Array.from(expected));
    expect(console.warn).toHaveBeenCalledOnce();
    expect(console.warn).toHaveBeenCalledWith('Saving the notes export failed; offering it as a download instead:', expect.anything());
  });

  it('offers a download outside the desktop program', async () => {
    await exportNotes(notes, format);
    expect(downloads.map((download) => download.fileName)).toEqual([fileName]);
  });
});

describe('exportNotes failures', () => {
  it('fails when the content cannot be built', async () => {
    const broken = [makeNote('x', { createdAt: Number.NaN })];
    await expect(exportNotes(broken, 'csv')).rejects.toThrow();
    expect(downloads).toEqual([]);
  });

  it('fails when the download cannot be started', async () => {
    URL.createObjectURL = () => {
      throw new Error('no object URLs');
    };
    await expect(exportNotes(notes, 'portable')).rejects.toThrow('no object URLs');
  });
});

describe('downloadBlob', () => {
  it('clicks a temporary link, removes it at once and releases the URL a second later', () => {
    downloadBlob(new Blob(['x']), 'file.txt');
    expect(downloads).toMatchObject([{ fileName: 'file.txt', attached: true }]);
    expect(document.querySelectorAll('a')).toHaveLength(0);
    vi.advanceTimersByTime(999);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(['blob:test/0']);
  });
});
