// Keys that come after the click that left their note go into that note, by the time each was
// made at; keys typed after the click, and notes left otherwise than by a click from the editor,
// are not taken.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { noteEditorExtensions } from './extensions';
import { createLateKeys } from './lateKeys';
import { keyIntoState } from './documentLoad';

vi.setConfig({ testTimeout: 30_000 });

let editor: Editor;
beforeEach(() => {
  editor = new Editor({ extensions: noteEditorExtensions(''), content: '# Title\n\nFirst line\n\n- one\n- two', contentType: 'markdown' });
});
afterEach(() => editor.destroy());

const key = (name: string, timeStamp: number, modifiers: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent('keydown', { key: name, ...modifiers });
  Object.defineProperty(event, 'timeStamp', { value: timeStamp });
  return event;
};
// The editor's state with the caret at the end of the text `after`.
const caretAfter = (after: string) => {
  let at = -1;
  editor.state.doc.descendants((node, pos) => {
    if (at === -1 && node.isText && node.text!.includes(after)) at = pos + node.text!.indexOf(after) + after.length;
  });
  return editor.state.apply(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, at)));
};
const markdownOf = (state: typeof editor.state) => {
  editor.view.updateState(state);
  return editor.getMarkdown();
};

describe('keys for a note no view shows', () => {
  it.each([
    ['letters go in at the caret', 'First line', ['x', 'y'], '# Title\n\nFirst linexy\n\n- one\n- two'],
    ['Backspace deletes the character before', 'First line', ['Backspace'], '# Title\n\nFirst lin\n\n- one\n- two'],
    ['Backspace at a block start joins it to the one before', 'First', ['Home', 'Backspace'], '# TitleFirst line\n\n- one\n- two'],
    ['Enter splits a paragraph', 'First', ['Enter', 'z'], '# Title\n\nFirst\n\nz line\n\n- one\n- two'],
    ['Enter in a list makes an item', 'two', ['Enter', 'x'], '# Title\n\nFirst line\n\n- one\n- two\n- x'],
    ['Shift+Enter breaks the line', 'First', ['Shift+Enter', 'z'], '# Title\n\nFirst  \nz line\n\n- one\n- two'],
    ['Ctrl+Enter breaks the line', 'First', ['Control+Enter', 'z'], '# Title\n\nFirst  \nz line\n\n- one\n- two'],
    ['Ctrl+Enter in a list breaks the item\'s line', 'one', ['Control+Enter', 'z'], '# Title\n\nFirst line\n\n- one  \n  z\n- two'],
    ['Alt+Enter does nothing', 'First', ['Alt+Enter'], '# Title\n\nFirst line\n\n- one\n- two'],
    ['Ctrl+End goes to the end of the note, after the list', 'Title', ['Control+End', '!'], '# Title\n\nFirst line\n\n- one\n- two\n\n!'],
    ['ArrowLeft and Delete', 'First line', ['ArrowLeft', 'Delete'], '# Title\n\nFirst lin\n\n- one\n- two'],
    ['a command key does nothing', 'First line', ['Control+b'], '# Title\n\nFirst line\n\n- one\n- two'],
    ['an Alt key types nothing', 'First line', ['Alt+x'], '# Title\n\nFirst line\n\n- one\n- two'],
    ['ArrowLeft at a line start goes to the end of the line before', 'First', ['Home', 'ArrowLeft', 'x'], '# Titlex\n\nFirst line\n\n- one\n- two'],
    ['ArrowRight at a line end goes to the start of the next', 'First line', ['ArrowRight', 'x'], '# Title\n\nFirst line\n\n- xone\n- two'],
    ['ArrowRight at the end of the note stays there', 'Title', ['Control+End', 'ArrowRight', '!'], '# Title\n\nFirst line\n\n- one\n- two\n\n!'],
    ['Home goes to the start of the line', 'First line', ['Home', 'x'], '# Title\n\nxFirst line\n\n- one\n- two'],
    ['End goes to the end of the line', 'First', ['End', 'x'], '# Title\n\nFirst linex\n\n- one\n- two'],
    ['Ctrl+Home goes to the start of the note', 'two', ['Control+Home', 'x'], '# xTitle\n\nFirst line\n\n- one\n- two'],
    ['ArrowLeft over a selection goes to its start', 'First line', ['Shift+ArrowLeft', 'Shift+ArrowLeft', 'ArrowLeft', 'x'], '# Title\n\nFirst lixne\n\n- one\n- two'],
    ['ArrowRight over a selection goes to its end', 'First line', ['Shift+ArrowLeft', 'Shift+ArrowLeft', 'ArrowRight', 'x'], '# Title\n\nFirst linex\n\n- one\n- two'],
    ['Shift+End selects to the line end, which typing replaces', 'First', ['Shift+End', 'x'], '# Title\n\nFirstx\n\n- one\n- two'],
    ['Backspace after a character of two code units at a line start deletes it whole', 'First', ['Home', '\u{1F600}', 'Backspace'], '# Title\n\nFirst line\n\n- one\n- two'],
    ['ArrowLeft and ArrowRight step over a character of two code units', 'First', ['\u{1F600}', 'ArrowLeft', 'x', 'ArrowRight', 'y'], '# Title\n\nFirstx\u{1F600}y line\n\n- one\n- two'],
    ['Shift+ArrowLeft selects a character of two code units whole', 'First', ['\u{1F600}', 'Shift+ArrowLeft', 'x'], '# Title\n\nFirstx line\n\n- one\n- two'],
    ['Backspace over a selection deletes it', 'First line', ['Shift+ArrowLeft', 'Shift+ArrowLeft', 'Backspace'], '# Title\n\nFirst li\n\n- one\n- two'],
    ['Delete at a line end joins the next line to it', 'Title', ['Delete'], '# TitleFirst line\n\n- one\n- two'],
    ['Delete before a character of two code units deletes it whole', 'First', ['Home', '\u{1F600}', 'Home', 'Delete'], '# Title\n\nFirst line\n\n- one\n- two'],
  ])('%s', (_name, after, keys, markdown) => {
    let state = caretAfter(after);
    for (const name of keys) {
      const [, modifier, bare] = /^(?:(Control|Alt|Shift)\+)?(.+)$/u.exec(name)!;
      const modifiers = modifier ? { [`${modifier === 'Control' ? 'ctrl' : modifier.toLowerCase()}Key`]: true } : {};
      state = keyIntoState(state, key(bare, 0, modifiers));
    }
    expect(markdownOf(state).trim()).toBe(markdown);
  });
});

// Enter with modifiers as the note editor takes it: a line break with Shift or Ctrl alone.
describe('a line break for a note no view shows, where the note editor makes one', () => {
  const table = '| a | b |\n| --- | --- |\n| c | d |';
  it.each<[string, string, string, KeyboardEventInit, string]>([
    ['Shift+Enter in a code block: a paragraph after it', '```\ncode\n```', 'code', { shiftKey: true }, '```\ncode\n```\n\nz'],
    ['Shift+Enter in a heading: a break in it', '# Title', 'Ti', { shiftKey: true }, '# Ti  \nztle'],
    ['Ctrl+Enter in a table cell: a break in it', table, 'c', { ctrlKey: true }, '| a      | b   |\n| ------ | --- |\n| c<br>z | d   |'],
    ['Ctrl+Shift+Enter: nothing', '# Title', 'Ti', { ctrlKey: true, shiftKey: true }, '# Tiztle'],
    ['Alt+Shift+Enter: nothing', '# Title', 'Ti', { altKey: true, shiftKey: true }, '# Tiztle'],
    ['Meta+Shift+Enter: nothing', '# Title', 'Ti', { metaKey: true, shiftKey: true }, '# Tiztle'],
  ])('%s', (_name, content, after, modifiers, markdown) => {
    editor.commands.setContent(content, { contentType: 'markdown' });
    const state = [key('Enter', 0, modifiers), key('z', 0)].reduce(keyIntoState, caretAfter(after));
    const late = markdownOf(state).trim();
    // The same keys in the editor itself.
    editor.commands.setContent(content, { contentType: 'markdown' });
    editor.view.updateState(caretAfter(after));
    for (const init of [{ key: 'Enter', ...modifiers }, { key: 'z' }]) {
      const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
      editor.view.dom.dispatchEvent(event);
      if (!event.defaultPrevented && init.key === 'z') editor.commands.insertContent('z');
    }
    expect(editor.getMarkdown().trim()).toBe(markdown);
    expect(late).toBe(markdown);
  });
});

describe('which keys are late', () => {
  it('keys made before the click that left the note go into it, keys made after it do not', () => {
    const late = createLateKeys();
    late.pointerDown(100, true);
    late.left({ noteId: 'a', state: caretAfter('First line') });
    expect(late.take(key('x', 90))).toMatchObject({ left: { noteId: 'a' } });
    const taken = late.take(key('y', 99));
    expect(late.take(key('z', 100))).toBeNull();
    expect(late.take(key('w', 150))).toBeNull();
    expect(taken && 'left' in taken && markdownOf(taken.left.state)).toContain('First linexy');
  });

  it('a key made before a click that took the focus from the editor, come before the switch, is the shown note\'s', () => {
    const late = createLateKeys();
    late.pointerDown(100, true);
    expect(late.take(key('x', 90))).toEqual({ shown: true });
    expect(late.take(key('y', 110))).toBeNull();
    late.pointerDown(200, false);
    expect(late.take(key('z', 150))).toBeNull();
  });

  it('a note left before it was whole is made whole once, at the first key that comes for it', () => {
    const late = createLateKeys();
    const complete = vi.fn(() => caretAfter('two'));
    late.pointerDown(100, true);
    late.left({ noteId: 'a', state: caretAfter('Title'), complete });
    expect(complete).not.toHaveBeenCalled();
    late.take(key('x', 90));
    const taken = late.take(key('y', 95));
    expect(complete).toHaveBeenCalledTimes(1);
    expect(taken && 'left' in taken && markdownOf(taken.left.state)).toContain('- twoxy');
  });

  it.each([
    ['a click inside the editor, then a switch by a key', false],
    ['no click at all', null],
  ])('after %s no key is late', (_name, fromEditor) => {
    const late = createLateKeys();
    if (fromEditor !== null) late.pointerDown(100, fromEditor);
    late.left({ noteId: 'a', state: editor.state });
    expect(late.take(key('x', 50))).toBeNull();
  });
});

describe('keys that overtook the press into the editor', () => {
  it('a press takes the stray keys made after it, in the order they came, once', () => {
    const late = createLateKeys();
    const [before, first, second] = [key('a', 90), key('b', 110), key('c', 120)];
    for (const event of [before, first, second]) late.stray(event);
    expect(late.overtook(100)).toEqual([first, second]);
    expect(late.overtook(100)).toEqual([]);
  });

  it('a press made after every stray key takes none', () => {
    const late = createLateKeys();
    late.stray(key('a', 90));
    expect(late.overtook(200)).toEqual([]);
  });
});
