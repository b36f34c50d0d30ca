import { describe, expect, it } from 'vitest';
import { saveNoticeLines, saveProblemOf } from './saveProblem';

describe('what a save answered', () => {
  it.each([
    ['a save that wrote', { revision: 'r2', before: 'r1', merged: [] }, undefined],
    ['nothing at all', null, undefined],
    ['a held lock', { unsaved: { file: '/d/notes.json', reason: 'Another program holds /d/notes.json.lock', busy: true } },
      { file: '/d/notes.json', reason: 'Another program holds /d/notes.json.lock', busy: true }],
    ['a full disk', { unsaved: { file: '/d/notes.json', reason: 'No space left on device', busy: false } },
      { file: '/d/notes.json', reason: 'No space left on device', busy: false }],
    ['an answer that leaves out what it knows', { unsaved: {} }, { file: 'notes.json', reason: 'The notes store did not say why', busy: false }],
    ['an answer with empty or mistyped fields', { unsaved: { file: '', reason: 3, busy: 'true' } },
      { file: 'notes.json', reason: 'The notes store did not say why', busy: false }],
    ['a file and no reason', { unsaved: { file: '/d/notes.json', reason: '' } }, { file: '/d/notes.json', reason: 'The notes store did not say why', busy: false }],
  ])('%s', (_name, answer, problem) => {
    expect(saveProblemOf(answer)).toEqual(problem);
  });
});

describe('the notice of a save that could not write', () => {
  it.each([
    ['another program holds the lock', { file: '/home/u/.config/Quillo/notes.json', reason: 'Another program holds it', busy: true }, [
      'notes.json is in use by another program; your changes are kept and saved when it lets go',
      '/home/u/.config/Quillo/notes.json',
      'Quillo Notes tries again every second.',
    ]],
    ['a full disk', { file: '/home/u/.config/Quillo/notes.json', reason: 'No space left on device', busy: false }, [
      'Quillo Notes could not save notes.json',
      '/home/u/.config/Quillo/notes.json: No space left on device',
      'Your changes are kept in this window and saved again every second until it works.',
    ]],
    ['a folder it may not write, on Windows', { file: 'C:\\Users\\u\\AppData\\Roaming\\Quillo\\notes.json', reason: 'Access is denied.', busy: false }, [
      'Quillo Notes could not save notes.json',
      'C:\\Users\\u\\AppData\\Roaming\\Quillo\\notes.json: Access is denied.',
      'Your changes are kept in this window and saved again every second until it works.',
    ]],
    ['a file the store named without its folder', { file: 'notes.json', reason: 'Read-only file system', busy: false }, [
      'Quillo Notes could not save notes.json',
      'notes.json: Read-only file system',
      'Your changes are kept in this window and saved again every second until it works.',
    ]],
    ['a folder named by the store', { file: '/d/', reason: 'Is a directory', busy: false }, [
      'Quillo Notes could not save /d/',
      '/d/: Is a directory',
      'Your changes are kept in this window and saved again every second until it works.',
    ]],
  ])('%s', (_name, problem, lines) => {
    expect(saveNoticeLines(problem)).toEqual(lines);
  });
});
