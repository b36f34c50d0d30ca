// Showing a note in the real editor (the note editor's extensions, headless): reading it in
// pieces gives the note, switching notes never reaches the undo history, and what is typed
// while a long note is still coming lands where the caret is once it is whole.
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { Editor, Extension } from '@tiptap/core';
import { Plugin } from '@tiptap/pm/state';
import { noteEditorExtensions } from './extensions';
import { NoteLoading, createNoteLoad, keyIntoState, markdownPieces, takeKey, withUnreadRest, type NoteLoad } from './documentLoad';

// The editor's task-item views are slow to make in jsdom.
vi.setConfig({ testTimeout: 30_000 });
// The editor makes one for a paste it is handed; jsdom has none.
if (typeof ClipboardEvent === 'undefined') vi.stubGlobal('ClipboardEvent', class extends Event {});

let editor: Editor;
let steps: Array<() => void>;
let load: NoteLoad;

beforeEach(() => {
  editor = new Editor({ extensions: [...noteEditorExtensions(''), NoteLoading], content: '' });
  steps = [];
  load = createNoteLoad(
    editor,
    (run) => {
      steps.push(run);
      return () => {
        steps = steps.filter((step) => step !== run);
      };
    },
    { first: 1024, rest: 2048 },
  );
});
afterEach(() => editor.destroy());

const runSteps = () => {
  while (steps.length > 0) steps.shift()!();
};
const shownMarkdown = () => editor.getMarkdown();

// About `kilobytes` KB of the blocks a note has: headings, marked text, lists, code, quotes.
function longNote(kilobytes: number, last = 'Last line of the note'): string {
  const section = (i: number) =>
    [
      `## Section ${i}`,
      `Paragraph ${i} with **bold**, *italic* and a [link](https://example.com/${i}).`,
      `- item one of ${i}\n- item two with \`code\`\n  - nested item`,
      `- [ ] task ${i}\n- [x] done ${i}`,
      i % 3 === 0 ? '```\ncode of ' + i + '\n\nafter a blank line\n```' : `> quoted ${i}`,
      i % 4 === 0 ? `1. first ${i}\n\n2. loose second ${i}` : `Plain words ${i}.`,
    ].join('\n\n');
  const parts: string[] = [];
  for (let i = 0, size = 0; size < kilobytes * 1024; i += 1) {
    parts.push(section(i));
    size += parts.at(-1)!.length + 2;
  }
  return `# Long note\n\n${parts.join('\n\n')}\n\n${last}`;
}

// The blocks the editor reads from the Markdown.
const blocksOf = (markdown: string) => editor.markdown!.parse(markdown).content ?? [];

// The document shown, without the empty paragraph the editor ends it with after a list.
function shownBlocks(): unknown[] {
  const content = editor.getJSON().content ?? [];
  return content.filter((block, index) => !(index === content.length - 1 && JSON.stringify(block) === '{"type":"paragraph"}'));
}

describe('reading a note in pieces', () => {
  it('gives the blocks that reading it whole gives', () => {
    const markdown = longNote(8);
    const pieces = markdownPieces(markdown, 1024, 2048);
    expect(pieces.length).toBeGreaterThan(3);
    expect(pieces.join('\n\n')).toBe(markdown);
    expect(pieces.flatMap(blocksOf)).toEqual(blocksOf(markdown));
  });

  it.each([
    ['a fence with blank lines inside', 'a\n\n```\nb\n\nc\n\nd\n```\n\ne'],
    ['a loose list', 'a\n\n- b\n\n- c\n\n- d'],
    ['a numbered loose list', 'a\n\n1. b\n\n2. c'],
    ['a loose list numbered past nine', 'a\n\n9. b\n\n10. c\n\n11) d'],
    ['indented content', 'a\n\n    code\n\n    more\n\nb'],
    ['a list item going on after a blank line', '- a\n\n  more of a\n\nb'],
    ['an HTML comment', 'a\n\n<!--\n\nb\n\n-->\n\nc'],
    ['empty paragraphs', 'a\n\n&nbsp;\n\n&nbsp;\n\nb'],
    ['two blank lines, which make an empty paragraph', 'a\n\n\n\nb'],
    ['a tilde fence holding a backtick fence', 'a\n\n~~~\n```\n\nb\n\n~~~\n\nc'],
    ['a longer fence holding a shorter one', 'a\n\n````\n```\n\nb\n\n````\n\nc'],
    ['a fence line with text after it inside a fence', 'a\n\n```\n```js\n\nb\n```\n\nc'],
    ['an HTML comment after text on its line', 'a\n\nx <!--\n\nb\n\n-->\n\nc'],
    ['a tilde fence with blank lines inside', 'a\n\n~~~\nb\n\nc\n~~~\n\nd'],
    ['a list whose next item is empty', 'a\n\n- b\n\n-\n\nc'],
  ])('reads %s in pieces as it reads it whole', (_name, markdown) => {
    const pieces = markdownPieces(markdown, 1, 1);
    expect(pieces.join('\n\n')).toBe(markdown);
    expect(pieces.flatMap(blocksOf)).toEqual(blocksOf(markdown));
  });

  // Pieces as small as the note allows: where a cut is left out, more of the note waits.
  it.each([
    ['at every block', 'a\n\n## b\n\nc', ['a', '## b', 'c']],
    ['after a blank line holding spaces', 'a\n  \nb', ['a', 'b']],
    ['after a comment closed on its line', 'a\n\n<!-- note -->\n\nb', ['a', '<!-- note -->', 'b']],
    ['after a comment closed on a later line', 'a\n\n<!--\nnote\n-->\n\nb', ['a', '<!--\nnote\n-->', 'b']],
    ['after a fence closed by a longer one', 'a\n\n```\nx\n````\n\nb', ['a', '```\nx\n````', 'b']],
    ['after a fence closed behind spaces', 'a\n\n```\nx\n```  \n\nb', ['a', '```\nx\n```  ', 'b']],
    ['after a list, not inside it', 'a\n\n- b\n- c\n\nd', ['a\n\n- b\n- c', 'd']],
    ['at lines that start with a link', '[a](https://e.com/a)\n\n[b](https://e.com/b)', ['[a](https://e.com/a)', '[b](https://e.com/b)']],
    ['after a bracket and a colon inside a line', 'a\n\nsee [1]: below\n\nb', ['a', 'see [1]: below', 'b']],
    ['after backticks inside a line', 'a\n\nsay ``` here\n\nb', ['a', 'say ``` here', 'b']],
    ['after a line of two tildes, too few for a fence', 'a\n\n~~ b\n\nc', ['a', '~~ b', 'c']],
    ['after code holding a comment opener', 'a\n\n```\n<!--\n```\n\nb', ['a', '```\n<!--\n```', 'b']],
    ['after a comment that ends on a line that opens another', 'a\n\n<!--\nx\n--> y <!--\n\nb', ['a', '<!--\nx\n--> y <!--', 'b']],
  ])('cuts a note %s', (_name, markdown, pieces) => {
    expect(markdownPieces(markdown, 1, 1)).toEqual(pieces);
    expect(pieces.flatMap(blocksOf)).toEqual(blocksOf(markdown));
  });

  it('keeps a note no longer than the first piece in one piece', () => {
    expect(markdownPieces('a\n\n## b\n\nc')).toEqual(['a\n\n## b\n\nc']);
  });

  it('makes the first piece small and the others larger', () => {
    const pieces = markdownPieces(longNote(16), 1024, 4096);
    expect(pieces.length).toBeGreaterThan(2);
    expect(pieces[0].length).toBeLessThan(2048);
    for (const piece of pieces.slice(1, -1)) expect(piece.length).toBeGreaterThanOrEqual(4096 - 2);
  });

  it.each([
    ['at the margin', '[ref]: https://example.com'],
    ['indented by three spaces', '   [ref]: https://example.com'],
  ])('reads a note with link definitions whole: one %s', (_name, definition) => {
    expect(markdownPieces(`${longNote(4)}\n\n${definition}`, 1024, 1024)).toHaveLength(1);
  });

  it('cuts a note whose bracket and colon are indented code, not a definition', () => {
    expect(markdownPieces(`${longNote(4)}\n\n    [ref]: https://example.com`, 1024, 1024).length).toBeGreaterThan(1);
  });

  it('shows the first piece at once and the whole note after the remaining steps', () => {
    const markdown = longNote(8);
    load.show(markdown);
    expect(load.loading()).toBe(true);
    expect(shownMarkdown()).toContain('# Long note');
    expect(shownMarkdown()).not.toContain('Last line of the note');
    runSteps();
    expect(load.loading()).toBe(false);
    expect(shownBlocks()).toEqual(blocksOf(markdown).map((block) => editor.schema.nodeFromJSON(block).toJSON()));
  });
});

// A note shown again after another writer changed it keeps the user's caret or selection.
describe('what a note gets once it is whole', () => {
  it.each([
    ['a short note', 'Short note with some words', { from: 3, to: 7 }, { from: 3, to: 7 }],
    ['a long note read in pieces', longNote(8), { from: 3, to: 7 }, { from: 3, to: 7 }],
    ['a long note, with a selection past its end', longNote(8), { from: 5, to: 10 ** 9 }, 'end'],
  ] as const)('%s: the selection given is put back, then the note is handed on whole', (_name, markdown, selection, expected) => {
    const handed: string[] = [];
    load.show(markdown, { selection, loaded: (doc) => handed.push(doc.textContent) });
    runSteps();
    const size = editor.state.doc.content.size;
    const { from, to } = editor.state.selection;
    expect({ from, to }).toEqual(expected === 'end' ? { from: 5, to: size - 1 } : expected);
    expect(handed).toEqual([editor.state.doc.textContent]);
  });

  it('a long note is handed on only once it is whole', () => {
    const handed: string[] = [];
    load.show(longNote(8), { loaded: (doc) => handed.push(doc.textContent) });
    expect(handed).toEqual([]);
    runSteps();
    expect(handed).toHaveLength(1);
    expect(handed[0]).toContain('Last line of the note');
  });
});

// Where a piece cannot be read on its own the note is read whole: the user still gets all of it.
describe('a piece that cannot be read', () => {
  const markdown = longNote(8);
  const failing = (fails: (source: string) => boolean) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const parse = editor.markdown!.parse.bind(editor.markdown!);
    vi.spyOn(editor.markdown!, 'parse').mockImplementation((source: string) => {
      if (source !== markdown && fails(source)) throw new Error('unreadable piece');
      return parse(source);
    });
    return warn;
  };
  const whole = () => blocksOf(markdown).map((block) => editor.schema.nodeFromJSON(block).toJSON());
  // One of the middle, with pieces after it.
  const middle = markdownPieces(markdown, 1024, 2048)[1];

  it.each([
    ['the first', (source: string) => source.startsWith('# Long note')],
    ['a later one', (source: string) => source === middle],
  ])('%s: the note shows whole and is handed on whole', (_name, fails) => {
    const warn = failing(fails);
    const handed: string[] = [];
    load.show(markdown, { loaded: (doc) => handed.push(doc.textContent) });
    runSteps();
    expect(load.loading()).toBe(false);
    expect(warn).toHaveBeenCalled();
    expect(shownBlocks()).toEqual(whole());
    expect(handed).toEqual([editor.state.doc.textContent]);
  });

  it('a later one: the keys held meanwhile go in at the caret in the whole note', () => {
    failing((source) => source === middle);
    load.show(markdown);
    press('End', { ctrlKey: true });
    press('x');
    runSteps();
    expect(shownMarkdown().trimEnd().endsWith('Last line of the notex')).toBe(true);
  });

  it('in a note left while it loaded: the state left is made whole by reading it whole', () => {
    load.show(markdown);
    const partial = editor.state;
    const rest = load.settle()!;
    const warn = failing((source) => source.includes('Last line of the note'));
    editor.view.updateState(withUnreadRest(editor, partial, rest));
    expect(warn).toHaveBeenCalled();
    expect(shownBlocks()).toEqual(whole());
  });
});

describe('switching notes and undo', () => {
  it.each([
    ['a short note', 'Second note'],
    ['a long note read in pieces', longNote(8, 'Second note')],
  ])('Ctrl+Z after switching to %s never brings the other note back', (_name, second) => {
    load.show('First note');
    editor.commands.focus('end');
    editor.commands.insertContent(' typed');
    expect(shownMarkdown()).toBe('First note typed');
    load.show(second);
    runSteps();
    expect(editor.can().undo()).toBe(false);
    editor.commands.undo();
    expect(shownMarkdown()).toContain('Second note');
    expect(shownMarkdown()).not.toContain('typed');
  });

  it.each([
    ['a short note', 'Second note'],
    ['a long note', longNote(8, 'Second note')],
  ])('%s shown while another is still loading gets nothing of the other', (_name, second) => {
    load.show(longNote(8));
    load.show(second);
    runSteps();
    expect(shownMarkdown()).not.toContain('Last line of the note');
    expect(shownBlocks()).toEqual(blocksOf(second).map((block) => editor.schema.nodeFromJSON(block).toJSON()));
  });

  it('typing after a switch is undone alone', () => {
    load.show(longNote(8));
    runSteps();
    const whole = shownMarkdown();
    editor.commands.focus('end');
    editor.commands.insertContent('!');
    editor.commands.undo();
    expect(shownMarkdown()).toBe(whole);
  });
});

function press(key: string, modifiers: KeyboardEventInit = {}): void {
  editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...modifiers }));
}

describe('input while a long note is coming', () => {
  it('keys are held and replayed at the caret once the note is whole', () => {
    load.show(longNote(8));
    editor.commands.setTextSelection(3);
    press('Control', { ctrlKey: true });
    press('End', { ctrlKey: true });
    for (const key of 'zq') press(key);
    expect(shownMarkdown()).not.toContain('zq');
    runSteps();
    expect(shownMarkdown().endsWith('Last line of the notezq')).toBe(true);
  });

  it.each([
    ['Backspace after held letters', ['z', 'q', 'Backspace'], 'Last line of the notez'],
    ['Backspace inside the line', ['ArrowLeft', 'Backspace'], 'Last line of the noe'],
    ['Delete before the last letter', ['ArrowLeft', 'Delete'], 'Last line of the not'],
    ['Backspace after a character of two code units', ['\u{1F600}', 'Backspace'], 'Last line of the note'],
    ['Backspace over a selection', ['Shift+ArrowLeft', 'Shift+ArrowLeft', 'Shift+ArrowLeft', 'Backspace'], 'Last line of the n'],
    ['Backspace after a character of two code units behind a line break', ['Shift+Enter', 'x', '\u{1F600}', 'Backspace'], 'Last line of the note  \nx'],
  ])('a held %s deletes what it deletes in a whole note', (_name, keys, end) => {
    load.show(longNote(8));
    press('End', { ctrlKey: true });
    for (const key of keys) {
      const [modifier, name] = key.startsWith('Shift+') ? [{ shiftKey: true }, key.slice(6)] : [{}, key];
      press(name, modifier);
    }
    runSteps();
    expect(shownMarkdown().trimEnd().endsWith(`\n\n${end}`)).toBe(true);
  });

  // What reaches the editor other than a key: a paste, text typed without a key (an input method).
  const paste = (text: string, html = '') => {
    const event = new Event('paste', { bubbles: true, cancelable: true });
    const types: Record<string, string> = { 'text/plain': text, 'text/html': html };
    Object.defineProperty(event, 'clipboardData', { value: { getData: (type: string) => types[type] ?? '', types: Object.keys(types) } });
    return event;
  };
  const typedWithoutKey = (data: string) => new InputEvent('beforeinput', { inputType: 'insertText', data, bubbles: true, cancelable: true });

  it.each([
    ['a paste of plain text', () => paste('pasted'), 'Last line of the notepasted'],
    ['a paste of formatted text, as formatted', () => paste('plain', '<strong>bold</strong>'), 'Last line of the note**bold**'],
    ['text typed without a key', () => typedWithoutKey('é'), 'Last line of the noteé'],
  ])('%s is held and goes in at the caret once the note is whole', (_name, event, end) => {
    load.show(longNote(8));
    press('End', { ctrlKey: true });
    const sent = event();
    editor.view.dom.dispatchEvent(sent);
    expect(sent.defaultPrevented).toBe(true);
    expect(shownMarkdown()).not.toContain(end);
    runSteps();
    expect(shownMarkdown().trimEnd().endsWith(end)).toBe(true);
  });

  it('a spelling correction made while a note loads is refused, not typed at the caret', () => {
    load.show(longNote(8));
    press('End', { ctrlKey: true });
    const correction = new InputEvent('beforeinput', { inputType: 'insertReplacementText', data: 'Corrected', bubbles: true, cancelable: true });
    editor.view.dom.dispatchEvent(correction);
    expect(correction.defaultPrevented).toBe(true);
    runSteps();
    expect(shownMarkdown()).not.toContain('Corrected');
  });

  // The program's marker key must come back to the window unhandled, as keys that do nothing do.
  it.each([
    ['a key', () => new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true }), true],
    ['a function key', () => new KeyboardEvent('keydown', { key: 'F13', bubbles: true, cancelable: true }), false],
    ['a key of no known name', () => new KeyboardEvent('keydown', { key: 'Unidentified', bubbles: true, cancelable: true }), false],
    ['a deletion without a key', () => new InputEvent('beforeinput', { inputType: 'deleteContentBackward', bubbles: true, cancelable: true }), true],
    ['a drop', () => new Event('drop', { bubbles: true, cancelable: true }), true],
    ['a cut', () => new Event('cut', { bubbles: true, cancelable: true }), true],
  ])('%s is kept from the browser or not as it should be while a note loads, and never once it is whole', (_name, event, keptWhileLoading) => {
    const before = shownMarkdown();
    load.show(longNote(8));
    const whileLoading = event();
    editor.view.dom.dispatchEvent(whileLoading);
    expect(whileLoading.defaultPrevented).toBe(keptWhileLoading);
    runSteps();
    expect(shownMarkdown()).not.toBe(before);
    const afterwards = event();
    editor.view.dom.dispatchEvent(afterwards);
    expect(afterwards.defaultPrevented).toBe(false);
  });

  // Keys that reach the page after the focus left the editor are given to it.
  it('a key given to the editor is held while the note loads and goes in at once when it is whole', () => {
    load.show(longNote(8));
    press('End', { ctrlKey: true });
    takeKey(editor, new KeyboardEvent('keydown', { key: 'x' }));
    expect(shownMarkdown()).not.toContain('notex');
    runSteps();
    takeKey(editor, new KeyboardEvent('keydown', { key: 'y' }));
    expect(shownMarkdown().trimEnd().endsWith('Last line of the notexy')).toBe(true);
  });

  it('held keys go through the editor\'s own bindings and typing rules: Enter, then a list begun by typing', () => {
    load.show(longNote(8));
    press('End', { ctrlKey: true });
    for (const key of ['Enter', '-', ' ', 'x']) press(key);
    runSteps();
    expect(shownMarkdown().trimEnd().endsWith('Last line of the note\n\n- x')).toBe(true);
  });

  it('a press made before a key the editor took comes late and moves no caret', () => {
    load.show(longNote(8));
    const typed = new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true, cancelable: true });
    Object.defineProperty(typed, 'timeStamp', { value: 200 });
    editor.view.dom.dispatchEvent(typed);
    const click = new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientX: 1, clientY: 1 });
    Object.defineProperty(click, 'timeStamp', { value: 100 });
    editor.view.dom.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    press('x');
    runSteps();
    expect(shownMarkdown().endsWith('Last line of the notex')).toBe(true);
  });

  // Whether the press reaches the editor's handlers after the loading's own.
  it.each([
    ['before the newest of two keys', [300, 200], 250, false],
    ['at the time of the key', [200], 200, true],
    ['after the key', [200], 250, true],
  ])('a press made %s is acted on only when it did not come late', (_name, keyTimes, pressTime, actedOn) => {
    const reached: number[] = [];
    const after = Extension.create({
      name: 'pressesReached',
      priority: 1,
      addProseMirrorPlugins: () => [new Plugin({ props: { handleDOMEvents: { mousedown: (_view, event) => (reached.push(event.timeStamp), true) } } })],
    });
    const own = new Editor({ extensions: [...noteEditorExtensions(''), NoteLoading, after], content: '' });
    onTestFinished(() => own.destroy());
    const send = (event: Event, timeStamp: number) => {
      Object.defineProperty(event, 'timeStamp', { value: timeStamp });
      own.view.dom.dispatchEvent(event);
      return event;
    };
    for (const timeStamp of keyTimes) send(new KeyboardEvent('keydown', { key: 'Shift', bubbles: true, cancelable: true }), timeStamp);
    const click = send(new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientX: 1, clientY: 1 }), pressTime);
    expect(reached).toEqual(actedOn ? [pressTime] : []);
    expect(click.defaultPrevented).toBe(!actedOn);
  });

  // A click places the caret while the note loads.
  it.each([
    ['at the start of the title', 1, '# abLong note\n\n## Section 0'],
    ['inside the title', 6, '# Long abnote\n\n## Section 0'],
  ])('keys typed at a place in the first piece go there: %s', (_name, at, start) => {
    load.show(longNote(8));
    editor.commands.setTextSelection(at);
    for (const key of 'ab') press(key);
    runSteps();
    expect(shownMarkdown().slice(0, start.length)).toBe(start);
  });

  it('changes other than the load are refused until the note is whole', () => {
    load.show(longNote(8));
    const before = editor.state.doc;
    editor.commands.insertContentAt(1, 'sneaked in');
    expect(editor.state.doc).toBe(before);
    runSteps();
    expect(shownMarkdown()).not.toContain('sneaked in');
  });

  it('a switch away gives back the keys held for a note with what it had not read, and they go into all of it', () => {
    load.show(longNote(8));
    const partial = editor.state;
    press('End', { ctrlKey: true });
    press('x');
    const rest = load.settle();
    expect(load.loading()).toBe(false);
    expect(rest?.keys.map((event) => event.key)).toEqual(['End', 'x']);
    // The left note's next piece is no longer to come, and nothing more is left to give back.
    expect(steps).toEqual([]);
    expect(load.settle()).toBeNull();
    editor.view.updateState(rest!.keys.reduce(keyIntoState, withUnreadRest(editor, partial, rest!)));
    expect(shownMarkdown().endsWith('Last line of the notex')).toBe(true);
  });

  it('a switch away from a note with other input held reads the rest into the view and replays it there', () => {
    load.show(longNote(8));
    press('End', { ctrlKey: true });
    load.whenLoaded(() => editor.commands.insertContent('inserted'));
    expect(load.settle()).toBeNull();
    expect(load.loading()).toBe(false);
    expect(shownMarkdown().endsWith('Last line of the noteinserted')).toBe(true);
  });

  it('a switch away from a note with nothing held gives back what it had not read, which makes the left state whole', () => {
    const markdown = longNote(8);
    load.show(markdown);
    const partial = editor.state;
    const rest = load.settle();
    expect(load.loading()).toBe(false);
    expect(rest?.pieces.length).toBeGreaterThan(0);
    expect(rest?.keys).toEqual([]);
    // A key that comes for the left note afterwards goes into all of it.
    const typed = keyIntoState(keyIntoState(withUnreadRest(editor, partial, rest!), { key: 'End', ctrlKey: true, metaKey: false, altKey: false, shiftKey: false }), {
      key: 'x', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false,
    });
    load.show('Other note');
    editor.view.updateState(typed);
    const whole = new Editor({ extensions: noteEditorExtensions(''), content: markdown, contentType: 'markdown' });
    expect(shownMarkdown()).toBe(`${whole.getMarkdown()}x`);
    whole.destroy();
  });

  it('a switch away from a whole note gives nothing back', () => {
    load.show(longNote(8));
    runSteps();
    expect(load.settle()).toBeNull();
  });

  it('a paste once the note is whole goes in at once', () => {
    load.show(longNote(8));
    runSteps();
    editor.commands.focus('end');
    editor.view.dom.dispatchEvent(paste('pasted'));
    expect(shownMarkdown().trimEnd().endsWith('Last line of the notepasted')).toBe(true);
  });

  it('a load whose editor is gone stops, with what it held', () => {
    const seen: string[] = [];
    load.show(longNote(8), { loaded: () => seen.push('loaded') });
    press('x');
    load.whenLoaded(() => seen.push('run'));
    editor.destroy();
    expect(runSteps).not.toThrow();
    expect(seen).toEqual([]);
  });

  it('work asked for while loading waits for the whole note', () => {
    load.show(longNote(8));
    const seen: string[] = [];
    load.whenLoaded(() => seen.push(shownMarkdown()));
    expect(seen).toEqual([]);
    runSteps();
    expect(seen[0]).toContain('Last line of the note');
  });
});
