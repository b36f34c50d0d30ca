// A release with no press before it stands for its character; a release whose press came, or
// of no character, stands for nothing.
import { describe, expect, it } from 'vitest';
import { createLostPresses } from './lostPresses';

type Step = ['down' | 'up', string, KeyboardEventInit?];
const letter = (key: string) => ({ key, code: `Key${key.toUpperCase()}` });

describe('lost presses', () => {
  it.each<[string, Step[], (string | null)[]]>([
    ['a release with its press', [['down', 'f'], ['up', 'f']], [null]],
    ['a release without a press', [['up', 'f'], ['down', 'i'], ['up', 'i']], ['f', null]],
    ['a shifted release keeps its case', [['up', 'F', { shiftKey: true }]], ['F']],
    ['a repeating press, one release', [['down', 'f'], ['down', 'f'], ['down', 'f'], ['up', 'f']], [null]],
    ['the press of an input method (key "Process", the same code)', [['down', 'Process', { code: 'KeyF' }], ['up', 'f']], [null]],
    ['each release answers for one press', [['down', 'f'], ['up', 'f'], ['up', 'f']], [null, 'f']],
    ['a release with Ctrl, Alt or Meta', [['up', 'f', { ctrlKey: true }], ['up', 'f', { altKey: true }], ['up', 'f', { metaKey: true }]], [null, null, null]],
    ['a release of no character', [['up', 'Alt', { code: 'AltLeft' }], ['up', 'Enter', { code: 'Enter' }], ['up', 'ArrowLeft', { code: 'ArrowLeft' }]], [null, null, null]],
    ['a key without a code goes by its key', [['down', 'é', { code: '' }], ['up', 'é', { code: '' }], ['up', 'ü', { code: '' }]], [null, 'ü']],
  ])('%s', (_name, steps, answers) => {
    const presses = createLostPresses();
    const got: (string | null)[] = [];
    for (const [kind, key, init] of steps) {
      const event = new KeyboardEvent(kind === 'down' ? 'keydown' : 'keyup', { ...letter(key), ...init });
      if (kind === 'down') presses.down(event);
      else got.push(presses.up(event));
    }
    expect(got).toEqual(answers);
  });
});
