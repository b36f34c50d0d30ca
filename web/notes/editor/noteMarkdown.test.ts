// What a note shows is what it shows again once its Markdown has been written and read back
// (a reload, a switch, a restart): tables of the cases that went wrong, and random documents.
import { afterAll, describe, expect, it } from 'vitest';
import { Editor, type JSONContent } from '@tiptap/core';
import { noteEditorExtensions } from './extensions';
import { createDocumentMarkdown } from './documentMarkdown';
import { orderedListSource, tableStartsAt, taskListSource } from './noteMarkdown';

const editor = new Editor({ extensions: noteEditorExtensions(''), content: '' });
afterAll(() => editor.destroy());

const text = (value: string, marks?: JSONContent['marks']): JSONContent => ({ type: 'text', text: value, ...(marks ? { marks } : {}) });
const paragraph = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', ...(content.length ? { content } : {}) });
const item = (...content: JSONContent[]): JSONContent => ({ type: 'listItem', content });
const bullets = (...items: JSONContent[]): JSONContent => ({ type: 'bulletList', content: items });
const numbered = (...items: JSONContent[]): JSONContent => ({ type: 'orderedList', attrs: { start: 1 }, content: items });
const link = (href: string, title?: string) => [{ type: 'link', attrs: { href, ...(title ? { title } : {}) } }];
const image = (alt: string, src = 'https://e.com/i.png', title?: string): JSONContent => ({ type: 'image', attrs: { src, alt, ...(title === undefined ? {} : { title }) } });

// The document as the editor shows it after taking the content.
function shown(content: JSONContent[] | string): JSONContent {
  if (typeof content === 'string') editor.commands.setContent(content, { contentType: 'markdown', emitUpdate: false });
  else editor.commands.setContent({ type: 'doc', content }, { emitUpdate: false });
  return editor.getJSON();
}

function saved(content: JSONContent[] | string): string {
  shown(content);
  return editor.getMarkdown();
}

describe('the note Markdown round trip', () => {
  it.each<[string, JSONContent[], string]>([
    ['pasted plain text that looks like Markdown stays text', ['# md heading', '- item a', '- item b', '**strong**'].map((line) => paragraph(text(line))), '\\# md heading\n\n\\- item a\n\n\\- item b\n\n\\*\\*strong\\*\\*'],
    ['a numbered line stays text', [paragraph(text('1. first'))], '1\\. first'],
    ['a heading mark after a hard break stays text', [paragraph(text('a'), { type: 'hardBreak' }, text('# b'))], 'a  \n\\# b'],
    ['a rule-like line stays text', [paragraph(text('---'))], '\\---'],
    ['indentation stays text, not code', [paragraph(text('    four spaces'))], '&#32;   four spaces'],
    ['a heading ending in a hash keeps it', [{ type: 'heading', attrs: { level: 1 }, content: [text('C #')] }], '# C \\#'],
    ['a link target with a closing parenthesis', [paragraph(text('t', link('https://e.com/x)y')))], '[t](https://e.com/x\\)y)'],
    ['a link target with a space', [paragraph(text('t', link('https://e.com/a b')))], '[t](<https://e.com/a b>)'],
    ['a link target with quotes', [paragraph(text('t', link('https://e.com/?q="x"')))], '[t](https://e.com/?q="x")'],
    ['a link title with quotes', [paragraph(text('t', link('https://e.com/', 'say "hi"')))], '[t](https://e.com/ "say \\"hi\\"")'],
    ['an address that is not a link stays text', [paragraph(text('see www.example.com or mail a@b.co'))], 'see www\\.example.com or mail a\\@b.co'],
    ['a link whose text is its address', [paragraph(text('https://quillo.app/x', link('https://quillo.app/x')))], '[https://quillo.app/x](https://quillo.app/x)'],
    ['an address in code', [paragraph(text('www.example.com', [{ type: 'code' }]))], '`www.example.com`'],
    ['a code block holding a fence', [{ type: 'codeBlock', attrs: { language: null }, content: [text('```\nx')] }], '````\n```\nx\n````'],
    ['two lists one after the other stay two', [bullets(item(paragraph(text('a')))), bullets(item(paragraph(text('b'))))], '- a\n\n* b'],
    ['two numbered lists stay two', [numbered(item(paragraph(text('a')))), numbered(item(paragraph(text('b'))))], '1. a\n\n1) b'],
    ['three lists one after the other stay three', [bullets(item(paragraph(text('a')))), bullets(item(paragraph(text('b')))), bullets(item(paragraph(text('c'))))], '- a\n\n* b\n\n- c'],
    ['a task list after a list stays apart', [bullets(item(paragraph(text('a')))), { type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: false }, content: [paragraph(text('b'))] }] }], '- a\n\n* [ ] b'],
    ['a second numbered list of two items keeps both apart', [numbered(item(paragraph(text('a')))), numbered(item(paragraph(text('b'))), item(paragraph(text('c'))))], '1. a\n\n1) b\n2) c'],
    ['a dash inside a second list stays text', [bullets(item(paragraph(text('a')))), bullets(item(paragraph(text('x - y'))))], '- a\n\n* x - y'],
    ['a number inside a second numbered list stays text', [numbered(item(paragraph(text('a')))), numbered(item(paragraph(text('version 2. of it'))))], '1. a\n\n1) version 2. of it'],
    ['a second numbered list past nine items stays one', [numbered(item(paragraph(text('a')))), numbered(...Array.from({ length: 10 }, (_, i) => item(paragraph(text(`n${i}`)))))], `1. a\n\n${Array.from({ length: 10 }, (_, i) => `${i + 1}) n${i}`).join('\n')}`],
    ['code blocks one after the other keep lines that look numbered', [{ type: 'codeBlock', attrs: { language: null }, content: [text('1. a')] }, { type: 'codeBlock', attrs: { language: null }, content: [text('1. b')] }], '```\n1. a\n```\n\n```\n1. b\n```'],
    ['a hard break in a list item stays in the item', [bullets(item(paragraph(text('a'), { type: 'hardBreak' }, text('b'))))], '- a  \n  b'],
    ['a heading of the second level ending in a hash keeps it', [{ type: 'heading', attrs: { level: 2 }, content: [text('C #')] }], '## C \\#'],
    ['an image whose description holds brackets', [paragraph(image('a [b] c'))], '![a \\[b\\] c](https://e.com/i.png)'],
    ['an image whose description holds backslashes', [paragraph(image('C:\\Users\\x.png'))], '![C:\\Users\\x.png](https://e.com/i.png)'],
    ['an image with a title', [paragraph(image('x', 'https://e.com/i.png', 'the "title"'))], '![x](https://e.com/i.png "the \\"title\\"")'],
    ['an image whose address holds a space', [paragraph(image('x', 'https://e.com/a b.png'))], '![x](<https://e.com/a b.png>)'],
  ])('%s', (_name, content, markdown) => {
    const before = shown(content);
    expect(saved(content).trim()).toBe(markdown);
    expect(shown(markdown)).toEqual(before);
  });

  it.each([
    ['a tight list stays tight', '- item a\n- item b'],
    ['a tight task list stays tight', '- [ ] open\n- [x] done'],
    ['a numbered list', '1. one\n2. two'],
    ['nested items', '- a\n  - b\n- c'],
    ['an escaped heading mark', '\\# not a heading'],
    ['a link with a title', '[t](https://e.com/a "the title")'],
    ['a table', '| a   | b   |\n| --- | --- |\n| c   | d   |'],
    ['a code block with a language', '```ts\nconst a = 1;\n```'],
    ['an empty code block', '```\n\n```'],
  ])('%s is written as it was read', (_name, markdown) => {
    expect(saved(markdown).trim()).toBe(markdown);
  });

  it('a note of blank lines only is written empty, by either writer', () => {
    expect(saved([paragraph(), paragraph()])).toBe('');
    expect(createDocumentMarkdown()(editor)).toBe('');
  });

  it.each([
    ['an image with an empty title is written without one', image('x', 'https://e.com/i.png', ''), '![x](https://e.com/i.png)'],
    ['an image without a description is written with an empty one', { type: 'image', attrs: { src: 'https://e.com/i.png' } }, '![](https://e.com/i.png)'],
    // The reader keeps the backslash that keeps the bracket after it from being taken.
    ['an image whose description ends in a backslash stays an image', image('x\\'), '![x\\\\](https://e.com/i.png)'],
    ['an image whose description has a backslash before a bracket stays an image', image('a\\[b]'), '![a\\\\\\[b\\]](https://e.com/i.png)'],
  ])('%s', (_name, node, markdown) => {
    expect(saved([paragraph(node)]).trim()).toBe(markdown);
    expect(shown(markdown).content?.[0].content?.[0].type).toBe('image');
  });

  it('no escape grows on repeated passes', () => {
    let markdown = '\\# a \\\\ b \\- c [t](<https://e.com/a b> "q \\"x\\"")';
    const first = saved(markdown);
    for (let pass = 0; pass < 3; pass += 1) markdown = saved(markdown);
    expect(markdown).toBe(first);
  });
});

// Marked words stand apart from their neighbours (a space, a block's start or end): emphasis
// glued to a word next to punctuation cannot be written in Markdown at all.
// A small seeded generator, so a failure names a document that can be made again.
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const CHARACTERS = 'abcXYZ019 #-+*_`[]()!<>&\\|~=.:@/"\'';
const HREFS = ['https://e.com/', 'https://e.com/a b', 'https://e.com/x)y', 'https://e.com/(p)', 'https://e.com/?q="x"', 'mailto:a@b.co', 'https://e.com/a\\b'];

function randomDocument(next: () => number): JSONContent[] {
  const pick = <T,>(items: readonly T[]) => items[Math.floor(next() * items.length)];
  const word = () => {
    let value = '';
    const length = 1 + Math.floor(next() * 6);
    while (value.length < length) value += pick(CHARACTERS.replace(' ', '').split(''));
    return value;
  };
  const words = (count: number) => Array.from({ length: count }, word).join(' ');
  const inline = (): JSONContent[] => {
    const content: JSONContent[] = [];
    const pieces = 1 + Math.floor(next() * 4);
    for (let index = 0; index < pieces; index += 1) {
      if (index > 0) content.push(next() < 0.15 ? { type: 'hardBreak' } : text(' '));
      const kind = next();
      const value = words(1 + Math.floor(next() * 3));
      if (kind < 0.55) content.push(text(value));
      else if (kind < 0.65) content.push(text(value, [{ type: 'bold' }]));
      else if (kind < 0.75) content.push(text(value, [{ type: 'italic' }]));
      else if (kind < 0.82) content.push(text(value, [{ type: 'strike' }]));
      else if (kind < 0.9) content.push(text(value, [{ type: 'code' }]));
      // The editor's reader cannot take a title that ends in a backslash.
      else content.push(text(value, link(pick(HREFS), next() < 0.3 ? words(2).replace(/\\+$/, 't') : undefined)));
    }
    return content;
  };
  const listOf = (type: string, itemType: string, depth: number): JSONContent => ({
    type,
    ...(type === 'orderedList' ? { attrs: { start: 1 } } : {}),
    content: Array.from({ length: 1 + Math.floor(next() * 3) }, () => {
      const body: JSONContent[] = [paragraph(...inline())];
      if (depth === 0 && next() < 0.25) body.push(listOf(type, itemType, 1));
      return { type: itemType, ...(itemType === 'taskItem' ? { attrs: { checked: next() < 0.5 } } : {}), content: body };
    }),
  });
  const block = (): JSONContent => {
    const kind = next();
    if (kind < 0.35) return paragraph(...inline());
    if (kind < 0.45) return { type: 'heading', attrs: { level: 1 + Math.floor(next() * 3) }, content: inline().map((node) => (node.type === 'hardBreak' ? text(' ') : node)) };
    if (kind < 0.55) return listOf('bulletList', 'listItem', 0);
    if (kind < 0.63) return listOf('orderedList', 'listItem', 0);
    if (kind < 0.71) return listOf('taskList', 'taskItem', 0);
    if (kind < 0.78) return { type: 'blockquote', content: [paragraph(...inline())] };
    if (kind < 0.86) return { type: 'codeBlock', attrs: { language: null }, content: [text(Array.from({ length: 1 + Math.floor(next() * 3) }, () => words(2)).join('\n'))] };
    if (kind < 0.9) return { type: 'horizontalRule' };
    return paragraph();
  };
  return Array.from({ length: 1 + Math.floor(next() * 6) }, block);
}

// Trailing blank lines are not kept (the editor puts back the one it always ends with).
function withoutTrailingBlankLines(document: JSONContent): JSONContent {
  const content = [...(document.content ?? [])];
  while (content.length > 0 && content.at(-1)?.type === 'paragraph' && !content.at(-1)?.content) content.pop();
  return { ...document, content };
}

// A mutation run takes a tenth of them: it runs these tests once for every changed line of the
// writer, which through all of them takes hours.
const documents = (count: number) => (process.env.MUTATION_RUN === '1' ? Math.ceil(count / 10) : count);

describe('random documents', () => {
  it('shown, saved and shown again is the same document, and saving it again the same text', () => {
    for (let seed = 1; seed <= documents(400); seed += 1) {
      const content = randomDocument(random(seed));
      const before = withoutTrailingBlankLines(shown(content));
      const markdown = editor.getMarkdown();
      const after = withoutTrailingBlankLines(shown(markdown));
      expect({ seed, markdown, document: after }).toEqual({ seed, markdown, document: before });
      expect({ seed, again: editor.getMarkdown() }).toEqual({ seed, again: markdown });
    }
  }, 60_000);

  it('the block-by-block writer writes what the whole-document writer does, also after edits', () => {
    const write = createDocumentMarkdown();
    for (let seed = 1; seed <= documents(120); seed += 1) {
      const next = random(seed);
      shown(randomDocument(next));
      expect({ seed, markdown: write(editor) }).toEqual({ seed, markdown: editor.getMarkdown() });
      for (let edit = 0; edit < 3; edit += 1) {
        const position = 1 + Math.floor(next() * Math.max(1, editor.state.doc.content.size - 1));
        editor.commands.insertContentAt(Math.min(position, editor.state.doc.content.size), next() < 0.5 ? 'x' : { type: 'paragraph' });
        expect({ seed, edit, markdown: write(editor) }).toEqual({ seed, edit, markdown: editor.getMarkdown() });
      }
    }
  }, 60_000);
});

describe('the readers that are given only their part of a note', () => {
  it.each([
    ['a task list up to the paragraph after it', '- [ ] a\n- [x] b\n\nnext\n- [ ] c\n', '- [ ] a\n- [x] b\n\n'],
    ['nested content stays with its list', '- [ ] a\n  more\n  - [ ] b\nafter', '- [ ] a\n  more\n  - [ ] b\n'],
    ['a list to the end of the note', '\n- [ ] a\n- [ ] b', '\n- [ ] a\n- [ ] b'],
    ['up to an item with the other marker', '- [ ] a\n\n* [ ] b', '- [ ] a\n\n'],
    ['a loose list', '- [ ] a\n\n- [ ] b', '- [ ] a\n\n- [ ] b'],
    ['a nested item with the other marker stays in it', '- [ ] a\n  * [ ] b\n- [ ] c', '- [ ] a\n  * [ ] b\n- [ ] c'],
    ['up to a line at the margin that is not a task', '- [ ] a\nplain\n- [ ] b', '- [ ] a\n'],
    ['up to a last line that is not a task', '- [ ] a\nb', '- [ ] a\n'],
    ['up to a line at the margin with a task marker inside it', '- [ ] a\nsee - [ ] b', '- [ ] a\n'],
    ['items with more than one space after the marker', '-  [ ] a\n-  [x] b', '-  [ ] a\n-  [x] b'],
    ['a blank line of spaces in an indented list', '  - [ ] a\n  \n  - [ ] b', '  - [ ] a\n  \n  - [ ] b'],
    ['an indented list keeps what is indented past it', '  - [ ] a\n    more\n  - [ ] b', '  - [ ] a\n    more\n  - [ ] b'],
  ])('%s', (_name, source, own) => {
    expect(taskListSource(source)).toBe(own);
  });

  it.each([
    ['a numbered list up to an item with the other delimiter', '1. a\n2. b\n\n1) c', '1. a\n2. b\n\n'],
    ['a nested item with the other delimiter stays in it', '1. a\n   1) b\n2. c', '1. a\n   1) b\n2. c'],
    ['up to an item past nine with the other delimiter', '9. a\n10) b', '9. a\n'],
    ['an indented list up to an item further out with the other delimiter', '  1) a\n\n1. b', '  1) a\n\n'],
  ])('%s', (_name, source, own) => {
    expect(orderedListSource(source)).toBe(own);
  });

  it.each([
    ['task', '  - [ ] a\n* [ ] b', 'taskList'],
    ['numbered', '  1. a\n1) b', 'orderedList'],
  ])('an indented %s list ends at an item further out with the other marker, which starts a list', (_name, markdown, type) => {
    expect((shown(markdown).content ?? []).map((block) => block.type)).toEqual([type, type, 'paragraph']);
  });

  it.each([
    ['is not a task', 'text\n- [ ] a'],
    ['has a task marker inside it', 'see - [ ] a'],
  ])('no task list where the first line %s', (_name, source) => {
    expect(taskListSource(source)).toBeNull();
  });

  it.each([
    ['a table', '| a | b |\n| --- | --- |\nrest', 0],
    ['a paragraph', 'a | b\nnot a delimiter', -1],
    ['one line', '| a |', -1],
    ['a lone delimiter row', '| --- |', -1],
    ['a delimiter row with text after it', '| a | b |\n| --- | --- | x', -1],
    ['a second line with text before the delimiter', '| a |\nx | --- |', -1],
    ['a delimiter row without a pipe, under a heading', '| a |\n---', -1],
    ['a first line without a pipe', 'a\n| --- |\n| b |', -1],
  ])('a table starts at %s', (_name, source, start) => {
    expect(tableStartsAt(source)).toBe(start);
  });
});
