// Showing a note in the real editor (the note editor's extensions, headless): reading it in
// pieces gives the note, switching notes never reaches the undo history, and what is typed
// while a long note is still coming lands where the caret is once it is whole.
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { Editor, Extension } from '@tiptap/core';
import { Plugin } from '@tiptap/pm/state';
import { noteEditorExtensions } from './extensions';
import type { EditorView } from '@tiptap/pm/view';
import { NoteLoading, createNoteLoad, keyIntoState, markdownPieces, pressInto, takeKey, withUnreadRest, type NoteLoad } from './documentLoad';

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
afterEach(() => {
  editor.destroy();
  vi.restoreAllMocks();
});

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
    ['a numbered list whose next item is empty', 'a\n\n1. b\n\n2.\n\nc'],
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
    // A piece a task, so the page paints between them.
    steps.shift()!();
    expect(load.loading()).toBe(true);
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
    expect(warn).toHaveBeenCalledWith('Reading the note in pieces failed; reading it whole:', expect.any(Error));
    expect(shownBlocks()).toEqual(whole());
    expect(handed).toEqual([editor.state.doc.textContent]);
  });

  it('the first, whose blocks make no document: the note shows whole, and the console says why', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const parse = editor.markdown!.parse.bind(editor.markdown!);
    vi.spyOn(editor.markdown!, 'parse').mockImplementation((source: string) =>
      source !== markdown && source.startsWith('# Long note') ? { type: 'doc', content: [{ type: 'text', text: 'bare text' }] } : parse(source),
    );
    load.show(markdown);
    runSteps();
    expect(warn).toHaveBeenCalledWith('Reading the note in pieces failed; reading it whole:', new Error('the blocks do not make a document'));
    expect(shownBlocks()).toEqual(whole());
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
    expect(warn).toHaveBeenCalledWith('Reading the note in pieces failed; reading it whole:', expect.any(Error));
    expect(shownBlocks()).toEqual(whole());
  });
});

// Where even the whole note cannot be read in blocks, the editor's own reading of the Markdown shows it.
describe('a note whose blocks cannot be read', () => {
  it.each([
    ['a short note', '# Title\n\nSome **bold** words', undefined],
    ['a long note, a later piece failing first', longNote(8), 1],
  ])('%s is shown as the editor reads its Markdown', (_name, markdown, failingPiece) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const later = failingPiece === undefined ? undefined : markdownPieces(markdown, 1024, 2048)[failingPiece];
    const parse = editor.markdown!.parse.bind(editor.markdown!);
    let wholeReads = 0;
    vi.spyOn(editor.markdown!, 'parse').mockImplementation((source: string) => {
      if (source === later) throw new Error('unreadable piece');
      // The first reading of the whole note, in blocks, fails; the editor's own comes second.
      if (source === markdown && (wholeReads += 1) === 1) throw new Error('unreadable blocks');
      return parse(source);
    });
    load.show(markdown);
    runSteps();
    expect(load.loading()).toBe(false);
    expect(warn).toHaveBeenCalledWith('Reading the note in blocks failed; reading it as the editor does:', expect.any(Error));
    expect(shownBlocks()).toEqual(blocksOf(markdown).map((block) => editor.schema.nodeFromJSON(block).toJSON()));
  });
});

describe('switching notes and undo', () => {
  it.each([
    ['a short note', 'Second note'],
    ['a short note ending in a code block, after which the editor adds a paragraph', 'Second note\n\n```\ncode\n```'],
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
    ['a paste that carries no clipboard, as nothing', () => new Event('paste', { bubbles: true, cancelable: true }), 'Last line of the note'],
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

  it('a key for a note left while it loaded, coming while the next long note loads, goes into all of it', () => {
    load.show(longNote(8));
    const partial = editor.state;
    const rest = load.settle()!;
    load.show(longNote(8, 'Other note'));
    expect(load.loading()).toBe(true);
    const left = keyIntoState(withUnreadRest(editor, partial, rest), { key: 'x', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false });
    expect(left.doc.textContent).toContain('Last line of the note');
    expect(left.doc.textContent.startsWith('x')).toBe(true);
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

  it('input held after work that closes the editor goes nowhere', () => {
    load.show(longNote(8));
    load.whenLoaded(() => editor.destroy());
    press('x');
    editor.view.dom.dispatchEvent(paste('pasted'));
    expect(runSteps).not.toThrow();
  });

  it('work asked for while loading waits for the whole note, and once it is whole runs at once', () => {
    load.show(longNote(8));
    const seen: string[] = [];
    load.whenLoaded(() => seen.push(shownMarkdown()));
    expect(seen).toEqual([]);
    runSteps();
    expect(seen[0]).toContain('Last line of the note');
    load.whenLoaded(() => seen.push('at once'));
    expect(seen[1]).toBe('at once');
  });
});

// jsdom lays nothing out: here every text block is a line 24 px high with characters 8 px wide,
// in a view `height` px high. `at` gives the position of a line and column.
function layOutLines(view: EditorView, height: number) {
  const lines = () => {
    const found: Array<{ start: number; end: number }> = [];
    view.state.doc.descendants((node, pos) => {
      if (!node.isTextblock) return true;
      found.push({ start: pos + 1, end: pos + 1 + node.content.size });
      return false;
    });
    return found;
  };
  vi.spyOn(view, 'coordsAtPos').mockImplementation((pos) => {
    const all = lines();
    const index = all.findIndex((line) => pos <= line.end);
    const row = index === -1 ? all.length - 1 : index;
    const left = (Math.max(0, Math.min(pos, all[row].end) - all[row].start)) * 8;
    return { left, right: left, top: row * 24, bottom: row * 24 + 24 };
  });
  vi.spyOn(view, 'posAtCoords').mockImplementation(({ left, top }) => {
    const line = top < 0 ? undefined : lines()[Math.floor(top / 24)];
    return line ? { pos: Math.min(line.start + Math.round(left / 8), line.end), inside: -1, affinity: 0 as const } : null;
  });
  // A block is one line, so a line up or down always leaves it.
  vi.spyOn(view, 'endOfTextblock').mockReturnValue(true);
  vi.spyOn(view.dom, 'getBoundingClientRect').mockReturnValue(new DOMRect(0, 0, 600, height));
  return { at: (line: number, column: number) => lines()[line].start + column, lineCount: () => lines().length };
}

const lineNote = Array.from({ length: 120 }, (_, i) => `Line ${String(i).padStart(3, '0')} of the note`).join('\n\n');

// Moves that need the layout, held while a note of 120 lines loads and made once it is whole.
describe('a line or a page up or down, held while a note loads', () => {
  type Place = [line: number, column: number] | 'end';

  it.each<[string, Place, string[], number, Place, Place?]>([
    ['a line down keeps the column', [2, 3], ['ArrowDown'], 120, [3, 3]],
    ['a line up keeps the column', [2, 3], ['ArrowUp'], 120, [1, 3]],
    ['a page down goes the lines the view shows, less one', [2, 3], ['PageDown'], 120, [6, 3]],
    ['a page up', [10, 3], ['PageUp'], 120, [6, 3]],
    ['a page in a view of less than two lines is a line', [2, 3], ['PageDown'], 30, [3, 3]],
    ['up from the first line goes to the start of the note', [0, 3], ['ArrowUp'], 120, [0, 0]],
    ['down from the last line goes to its end', [0, 3], ['Ctrl+End', 'ArrowDown'], 120, 'end'],
    ['Shift with a line down selects to there', [2, 3], ['Shift+ArrowDown'], 120, [3, 3], [2, 3]],
  ])('%s', (_name, from, keys, height, head, anchor) => {
    load.show(lineNote);
    const layout = layOutLines(editor.view, height);
    editor.commands.setTextSelection(layout.at(...(from as [number, number])));
    for (const key of keys) {
      const [modifier, name] = key.includes('+') ? key.split('+') : ['', key];
      press(name, { ctrlKey: modifier === 'Ctrl', shiftKey: modifier === 'Shift' });
    }
    expect(load.loading()).toBe(true);
    runSteps();
    const place = (at: Place) => (at === 'end' ? layout.at(layout.lineCount() - 1, 'Line 119 of the note'.length) : layout.at(...at));
    expect(editor.state.selection.head).toBe(place(head));
    expect(editor.state.selection.anchor).toBe(place(anchor ?? head));
  });

  it.each([['Ctrl', { ctrlKey: true }], ['Meta', { metaKey: true }], ['Alt', { altKey: true }]])(
    'a letter held with %s types nothing',
    (_name, modifier) => {
      load.show(lineNote);
      press('End', { ctrlKey: true });
      press('q', modifier);
      runSteps();
      expect(shownMarkdown().endsWith('Line 119 of the note')).toBe(true);
    },
  );

  it('a press that overtook its keys puts the caret at its point and gives the editor the focus', () => {
    load.show(lineNote);
    runSteps();
    const layout = layOutLines(editor.view, 120);
    const focus = vi.spyOn(editor.view, 'focus');
    pressInto(editor, 5 * 8, 4 * 24 + 5);
    expect(editor.state.selection.head).toBe(layout.at(4, 5));
    pressInto(editor, 5 * 8, -10);
    expect(editor.state.selection.head).toBe(layout.at(4, 5));
    expect(focus).toHaveBeenCalledTimes(2);
  });
});

// Once the note is whole, what the load held back is the editor's own again.
describe('a drop and a cut once the note is whole', () => {
  it('a drop puts its text where it falls', () => {
    load.show(lineNote);
    runSteps();
    layOutLines(editor.view, 120);
    const drop = new MouseEvent('drop', { bubbles: true, cancelable: true, clientX: 4 * 8, clientY: 2 * 24 + 5 });
    const types: Record<string, string> = { 'text/plain': ' dropped' };
    Object.defineProperty(drop, 'dataTransfer', { value: { getData: (type: string) => types[type] ?? '', types: Object.keys(types), files: [] } });
    editor.view.dom.dispatchEvent(drop);
    expect(editor.state.doc.child(2).textContent).toBe('Line dropped 002 of the note');
  });

  it('a cut takes the selection out and hands it to the clipboard', () => {
    load.show(lineNote);
    runSteps();
    const at = layOutLines(editor.view, 120).at;
    editor.commands.setTextSelection({ from: at(1, 0), to: at(1, 5) });
    const written: Record<string, string> = {};
    const cut = new Event('cut', { bubbles: true, cancelable: true });
    Object.defineProperty(cut, 'clipboardData', { value: { clearData: () => {}, setData: (type: string, text: string) => (written[type] = text) } });
    editor.view.dom.dispatchEvent(cut);
    expect(written['text/plain']).toBe('Line ');
    expect(editor.state.doc.child(1).textContent).toBe('001 of the note');
  });
});
