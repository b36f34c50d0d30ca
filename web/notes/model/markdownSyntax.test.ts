// What the note writers put into Markdown reads back, by the editor's reader, as the text, code
// or link it was written from, and text that needs no escape is written as it stands.
import { Marked } from 'marked';
import { describe, expect, it } from 'vitest';
import { codeFence, escapeAutolinkLiterals, escapeHeadingEnd, escapeLineStart, escapeLineStarts, markdownLink } from './markdownSyntax';

const reader = new Marked({ gfm: true });

function readBack(markdown: string): HTMLElement {
  return new DOMParser().parseFromString(reader.parse(markdown) as string, 'text/html').body;
}

// Each block read back as "TAG:text", a hard break as a line feed.
function blocksOf(markdown: string): string[] {
  const body = readBack(markdown);
  for (const br of [...body.querySelectorAll('br')]) br.replaceWith('\n');
  return [...body.children].map((block) => `${block.tagName}:${block.textContent}`);
}

describe('a line of text that Markdown would read as a block', () => {
  it.each([
    '# title', '###### six', '#', '#\tafter a tab',
    '- item', '+ item', '-', '+', '---', '--', '-- -', '--- - -', '===', '=',
    '1. first', '1) first', '2.', '123456789. nine digits',
    '  # indented heading', '\t- item after a tab', '    four spaces', ' 1. one space',
  ])('%j stays text, alone and after a hard break', (line) => {
    expect(blocksOf(escapeLineStart(line))).toEqual([`P:${line}`]);
    expect(blocksOf(escapeLineStarts(`before  \n${line}`))).toEqual([`P:before\n${line}`]);
  });

  it.each([
    '#hashtag', '####### seven', '-minus', '+1', '1.5 litres', '2)x', '1234567890. ten digits', '==>', '--x', 'plain',
    // Markers inside or at the end of a line open nothing.
    'a - b', 'a + b', 'wait --', 'to be continued - - -', 'total =', 'x == y', '---x', 'see 2. below',
  ])('%j needs no escape and is written as it stands', (line) => {
    expect(escapeLineStart(line)).toBe(line);
    expect(blocksOf(line)).toEqual([`P:${line}`]);
  });
});

describe('a heading text', () => {
  it.each([
    ['a closing run of hashes', 'C #', true],
    ['a longer run', 'Issue ##', true],
    ['a run with spaces after it', 'a #  ', true],
    ['nothing but hashes', '##', true],
    ['a hash inside a word', 'C#', false],
    ['a hash before a word', 'a #b', false],
  ])('%s keeps its text', (_name, text, escaped) => {
    const written = escapeHeadingEnd(text);
    expect(written !== text).toBe(escaped);
    expect(blocksOf(`# ${written}`)).toEqual([`H1:${text.trim()}`]);
  });
});

describe('a code block', () => {
  it.each([
    ['plain code', 'let x = 1;', '```'],
    ['a fence line', '```', '````'],
    ['a longer fence line after the first', 'x\n````\ny', '`````'],
    ['a fence indented by three', '   ```', '````'],
    ['four spaces in are code, not a fence', '    ```', '```'],
    ['backticks inside a line', 'a ```` b', '```'],
  ])('%s: the shortest fence that keeps it whole', (_name, code, fence) => {
    expect(codeFence(code)).toBe(fence);
    expect(blocksOf(`${fence}\n${code}\n${fence}`)).toEqual([`PRE:${code}\n`]);
  });
});

describe('a link', () => {
  it.each<[string, string, string | null]>([
    ['a plain address', 'https://e.com/a', null],
    ['a space', 'https://e.com/a b', null],
    ['a closing parenthesis', 'https://e.com/x)y', null],
    ['both parentheses', 'https://e.com/(x)', null],
    ['angle brackets and a space', 'https://e.com/<a> b', null],
    ['angle brackets', 'https://e.com/<a>', null],
    ['a backslash', 'https://e.com/a\\b', null],
    ['a backslash and a space', 'https://e.com/a\\ b', null],
    ['a backslash before punctuation', 'https://e.com/a\\*b', null],
    ['no address', '', null],
    ['a title with quotes and a backslash', 'https://e.com/', 'say "hi" \\ there'],
    ['an empty title', 'https://e.com/', ''],
  ])('%s reads back as written', (_name, href, title) => {
    const [link] = readBack(markdownLink('the text', href, title)).querySelectorAll('a');
    expect([decodeURI(link.getAttribute('href') ?? ''), link.getAttribute('title'), link.textContent]).toEqual([href, title || null, 'the text']);
  });

  it.each([
    ['a line feed', 'https://e.com/a\nb', 'https://e.com/a%0Ab'],
    ['a tab and a delete', 'https://e.com/\ta\u007f', 'https://e.com/%09a%7F'],
    ['a unit separator', 'a\u001fb', 'a%1Fb'],
  ])('%s in the address is percent-encoded', (_name, href, encoded) => {
    const [link] = readBack(markdownLink('t', href)).querySelectorAll('a');
    expect(link.getAttribute('href')).toBe(encoded);
  });
});

describe('an address in plain text', () => {
  it.each([
    'see https://e.com/a', 'HTTP://E.COM', 'ftp://files.example.org', 'www.example.com', 'WWW.Example.com',
    'mail me@example.com', 'a.b+c@mail.example.org',
  ])('%j stays text', (text) => {
    const written = escapeAutolinkLiterals(text);
    expect(written).not.toBe(text);
    expect([readBack(written).querySelectorAll('a').length, readBack(written).textContent?.trim()]).toEqual([0, text]);
  });

  it.each(['https:/e.com', 'wwwexample.com', 'www', 'user@localhost', 'shttps://', 'ab@'])('%j is no address and stays as it is', (text) => {
    expect(escapeAutolinkLiterals(text)).toBe(text);
    expect(readBack(text).querySelectorAll('a').length).toBe(0);
  });
});
