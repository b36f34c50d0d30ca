import { describe, expect, it } from 'vitest';
import { clampSelection, contentKeyOf, contentSyncStep, sameMarkdown } from './contentSync';
import { deleteNoteMessage } from './DeleteNoteModal';

describe('the editor\'s content sync', () => {
  it('keys content by note and version', () => {
    expect(contentKeyOf('n', 'v')).toBe('n:v');
    expect(contentKeyOf('n', undefined)).toBe('n:legacy');
  });

  it.each([
    ['a new key loads', 'a:1', 'x', 'b:1', 'x', 'x', 'load'],
    ['the markdown the editor reported', 'a:1', 'typed', 'a:1', 'typed', 'other', 'keep'],
    ['the markdown the editor holds now', 'a:1', 'old', 'a:1', 'now', 'now', 'keep'],
    ['another writer\'s markdown refreshes', 'a:1', 'old', 'a:1', 'theirs', 'old', 'refresh'],
  ] as const)('%s', (_name, lastKey, lastMarkdown, key, markdown, editorMarkdown, step) => {
    expect(contentSyncStep(lastKey, lastMarkdown, key, markdown, () => editorMarkdown)).toBe(step);
  });

  it('serialises the editor only when the reported markdown does not settle it', () => {
    let serialised = 0;
    contentSyncStep('a:1', 'same', 'a:1', 'same', () => String(++serialised));
    contentSyncStep('a:1', 'x', 'b:1', 'y', () => String(++serialised));
    expect(serialised).toBe(0);
  });

  it.each([
    [3, 9, 20, { from: 3, to: 9 }],
    [3, 40, 20, { from: 3, to: 20 }],
    [30, 40, 20, { from: 20, to: 20 }],
    [5, 8, 0, { from: 1, to: 1 }],
  ])('clamps %i..%i into a document of %i', (from, to, size, expected) => {
    expect(clampSelection(from, to, size)).toEqual(expected);
  });

  it.each([
    ['a final line feed', 'text', 'text\n\n', true],
    ['Windows line ends', 'a\r\n\r\nb', 'a\n\nb', true],
    ['a lost heading level', '#### Four', 'Four', false],
  ])('same Markdown: %s', (_name, a, b, same) => {
    expect(sameMarkdown(a, b)).toBe(same);
  });
});

describe('the delete dialog\'s line', () => {
  it.each([
    [0, 'Once deleted it cannot be recovered'],
    [1, '1 subnote will be kept and moved up one level.'],
    [2, '2 subnotes will be kept and moved up one level.'],
  ])('%i children', (count, line) => {
    expect(deleteNoteMessage(count)).toBe(line);
  });
});
