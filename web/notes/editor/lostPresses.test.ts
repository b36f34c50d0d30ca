// In a view that drops presses, a release with no press before it stands for its character; a
// release whose press came, of no character, or of the notes shortcut's key stands for nothing.
// In a view that drops none, no release stands for anything.
import { describe, expect, it } from 'vitest';
import { createLostPresses } from './lostPresses';

type Step = ['down' | 'up', string, KeyboardEventInit?];
const letter = (key: string) => ({ key, code: `Key${key.toUpperCase()}` });

function answersOf(viewDropsPresses: boolean, steps: Step[], shortcutCode: string | null = null): (string | null)[] {
  const presses = createLostPresses(viewDropsPresses);
  const got: (string | null)[] = [];
  for (const [kind, key, init] of steps) {
    const event = new KeyboardEvent(kind === 'down' ? 'keydown' : 'keyup', { ...letter(key), ...init });
    if (kind === 'down') presses.down(event);
    else got.push(presses.up(event, shortcutCode));
  }
  return got;
}

describe('lost presses in a view that drops presses', () => {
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
    expect(answersOf(true, steps)).toEqual(answers);
  });

  // Alt+N shows the window; Alt let go first, the N's release comes alone and without Alt.
  it.each<[string, Step[], string | null, (string | null)[]]>([
    ['the shortcut key released after its modifier', [['up', 'Alt', { code: 'AltLeft' }], ['up', 'n']], 'KeyN', [null, null]],
    ['the shortcut key, shifted', [['up', 'N', { shiftKey: true }]], 'KeyN', [null]],
    ['another key beside the shortcut', [['up', 'n'], ['up', 'm']], 'KeyN', [null, 'm']],
    ['the key typed with its press, beside the shortcut', [['down', 'n'], ['up', 'n']], 'KeyN', [null]],
    ['no shortcut known', [['up', 'n']], null, ['n']],
  ])('%s', (_name, steps, shortcutCode, answers) => {
    expect(answersOf(true, steps, shortcutCode)).toEqual(answers);
  });
});

describe('lost presses in a view that drops none', () => {
  it.each<[string, Step[]]>([
    ['a release without a press', [['up', 'f'], ['up', 'F', { shiftKey: true }]]],
    ['the shortcut key released with Alt held, then alone', [['up', 'n', { altKey: true }], ['up', 'n']]],
    ['a release with its press', [['down', 'f'], ['up', 'f']]],
  ])('%s', (_name, steps) => {
    expect(answersOf(false, steps)).toEqual(steps.filter(([kind]) => kind === 'up').map(() => null));
  });
});
