import { describe, expect, it } from 'vitest';
import { canonicalJson, isRecord } from './json';

describe('values read from the blob or another window', () => {
  it.each<[string, unknown, boolean]>([
    ['an object', { id: 't-1' }, true],
    ['an empty object', {}, true],
    ['a list', [{ id: 't-1' }], false],
    ['null', null, false],
    ['a text', 't-1', false],
    ['a number', 1, false],
    ['nothing', undefined, false],
  ])('%s is a record: %s', (_name, value, expected) => {
    expect(isRecord(value)).toBe(expected);
  });

  // The blob sees a record as changed by this window when its canonical form differs.
  it.each<[string, unknown, unknown, boolean]>([
    ['keys in another order', { text: 'a', id: 't-1', createdAt: 'x' }, { createdAt: 'x', id: 't-1', text: 'a' }, true],
    ['nested keys in another order', { id: 't-1', meta: { b: 1, a: [{ d: 1, c: 2 }] } }, { meta: { a: [{ c: 2, d: 1 }], b: 1 }, id: 't-1' }, true],
    ['another value', { id: 't-1', text: 'a' }, { id: 't-1', text: 'b' }, false],
    ['a list in another order', { ids: ['a', 'b'] }, { ids: ['b', 'a'] }, false],
    ['a field more', { id: 't-1' }, { id: 't-1', dismissed: true }, false],
  ])('two copies with %s compare equal: %s', (_name, a, b, equal) => {
    expect(canonicalJson(a) === canonicalJson(b)).toBe(equal);
  });
});
