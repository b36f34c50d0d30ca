// The note editor's Markdown reading and writing on top of the library's, where the library's
// own would not give back what the note shows: text that looks like Markdown syntax is escaped,
// link targets and titles are escaped, a code block's fence outlasts the backticks in it,
// adjacent lists keep apart, and two tokenizers that read the whole rest of a note at every
// block (seconds for a long note) are given only the part that can belong to them.
import type { AnyExtension, JSONContent, MarkdownRendererHelpers, MarkdownToken } from '@tiptap/core';
import { getExtensionField } from '@tiptap/core';
import { codeFence, escapeHeadingEnd, escapeLineStarts, markdownLink, markdownLinkTarget, markdownLinkTitle } from '../model/markdownSyntax';

type Render = (node: JSONContent, helpers: MarkdownRendererHelpers, context: { previousNode?: JSONContent; parentType?: string }) => string;

interface MarkdownTokenizer {
  name: string;
  level?: 'block' | 'inline';
  start?: (src: string) => number;
  tokenize: (src: string, tokens: MarkdownToken[], lexer: unknown) => unknown;
}

const TASK_ITEM = /^(\s*)([-+*])\s+\[[ xX]\]\s/;
const ORDERED_ITEM = /^(\s*)\d{1,9}([.)])(?:\s|$)/;

function indentOf(line: string): number {
  return /^\s*/.exec(line)?.[0].length ?? 0;
}

// The source up to the first line, after the first of `src` (blank lines before it skipped),
// for which `ends` holds; all of it when there is none. Null when the first line is not `first`.
function ownSource(src: string, first: RegExp, ends: (line: string, start: RegExpExecArray) => boolean): string | null {
  // The pattern matches every text, an empty one too.
  const firstLine = /^(?:[ \t]*\n)*([^\n]*)/.exec(src)!;
  const start = first.exec(firstLine[1]);
  if (!start) return null;
  // Stryker disable next-line EqualityOperator: past the end the line read is empty, which ends no list
  for (let end = firstLine[0].length; end < src.length; ) {
    const next = src.indexOf('\n', end + 1);
    const line = src.slice(end + 1, next === -1 ? src.length : next);
    if (ends(line, start)) return src.slice(0, end + 1);
    if (next === -1) break;
    end = next;
  }
  return src;
}

// The part of the source a task list starting here can take: up to the first line that is not
// blank, not indented past the list and not a task item (the library's reader ends the list
// there), or a task item of the list's level or further out with another marker, which starts
// a new list. Nothing when no task item starts here.
export function taskListSource(src: string): string | null {
  return ownSource(src, TASK_ITEM, (line, start) => {
    if (line.trim() === '' || indentOf(line) > start[1].length) return false;
    const item = TASK_ITEM.exec(line);
    // Not indented past the list: an item of its level or further out.
    return !item || item[2] !== start[2];
  });
}

// A numbered list ends where an item of its level has the other delimiter ("1)" after "1."),
// as it does in Markdown; the library's reader would take that item into it.
export function orderedListSource(src: string): string | null {
  return ownSource(src, ORDERED_ITEM, (line, start) => {
    const item = ORDERED_ITEM.exec(line);
    return item !== null && item[1].length <= start[1].length && item[2] !== start[2];
  });
}

// Where a table can start: only at the first line, when the second is a delimiter row.
export function tableStartsAt(src: string): number {
  const firstEnd = src.indexOf('\n');
  if (firstEnd === -1) return -1;
  const secondEnd = src.indexOf('\n', firstEnd + 1);
  // Stryker disable next-line UnaryOperator: a second line ending at 1 follows an empty first line, which holds no pipe
  const delimiter = src.slice(firstEnd + 1, secondEnd === -1 ? src.length : secondEnd);
  if (!/^[ \t|:]*-[ \t|:-]*$/.test(delimiter) || !delimiter.includes('|')) return -1;
  return src.slice(0, firstEnd).includes('|') ? 0 : -1;
}

// Lists of one family written one after the other would be read back as one list; the second
// of two takes the other marker ("*" after "-", ")" after "."), which starts a new list.
const DASH_LISTS = new Set(['bulletList', 'taskList']);

export type ListFamily = 'dash' | 'number';

export function blockListFamily(type: string | undefined): ListFamily | null {
  if (type === undefined) return null;
  if (DASH_LISTS.has(type)) return 'dash';
  return type === 'orderedList' ? 'number' : null;
}

export function listWithOtherMarker(markdown: string, family: ListFamily): string {
  return family === 'dash' ? markdown.replace(/^- /gm, '* ') : markdown.replace(/^(\d+)\. /gm, '$1) ');
}

// Empty paragraphs (blank lines the user made) are written as the non-breaking space that reads
// back as an empty paragraph: as plain blank lines they would be dropped at the start of a note
// and taken into a list that follows. Those at the end are left out: the editor always ends
// with an empty paragraph after a list or a table, and trailing blank lines are not kept.
export const EMPTY_PARAGRAPH_MARKDOWN = '&nbsp;';

export function isEmptyParagraph(type: string | undefined, childCount: number): boolean {
  return type === 'paragraph' && childCount === 0;
}

// The Markdown of a list of blocks, given how to write one block (and whether it is a list that
// takes the other marker).
export function writeBlocks<B>(
  blocks: readonly B[],
  typeOf: (block: B) => string | undefined,
  childCountOf: (block: B) => number,
  write: (block: B, index: number, otherMarker: boolean) => string,
): string {
  let last = blocks.length - 1;
  // Stryker disable next-line EqualityOperator: a note of empty paragraphs alone is then written as one, which both writers give back as empty
  while (last >= 0 && isEmptyParagraph(typeOf(blocks[last]), childCountOf(blocks[last]))) last -= 1;
  let previousFamily: ListFamily | null = null;
  // Stryker disable next-line BooleanLiteral: set at every block before it is read
  let alternate = false;
  const parts: string[] = [];
  for (let index = 0; index <= last; index += 1) {
    const block = blocks[index];
    const family = blockListFamily(typeOf(block));
    // Stryker disable next-line ConditionalExpression: a block of no list family never takes the other marker, whatever this says
    alternate = family !== null && family === previousFamily ? !alternate : false;
    previousFamily = family;
    parts.push(isEmptyParagraph(typeOf(block), childCountOf(block)) ? EMPTY_PARAGRAPH_MARKDOWN : write(block, index, alternate));
  }
  return parts.join('\n\n');
}

function renderBlocks(content: JSONContent[], helpers: MarkdownRendererHelpers): string {
  return writeBlocks(
    content,
    (child) => child.type,
    (child) => child.content?.length ?? 0,
    (child, index, otherMarker) => {
      // Stryker disable next-line ArrayDeclaration: the library's writer always hands renderChild; the other is for one without it
      const rendered = helpers.renderChild?.(child, index) ?? helpers.renderChildren([child]);
      const family = blockListFamily(child.type);
      return otherMarker && family ? listWithOtherMarker(rendered, family) : rendered;
    },
  );
}

function overrideRender(extension: AnyExtension, render: (parent: Render, ...args: Parameters<Render>) => string): AnyExtension {
  return extension.extend({
    renderMarkdown(node: JSONContent, helpers: MarkdownRendererHelpers, context: { previousNode?: JSONContent; parentType?: string }) {
      const parent = (this as { parent?: Render }).parent;
      // Stryker disable next-line StringLiteral: every extension overridden here writes Markdown of its own
      return render(parent ?? (() => ''), node, helpers, context);
    },
  });
}

function overrideTokenizer(extension: AnyExtension, change: (tokenizer: MarkdownTokenizer) => MarkdownTokenizer): AnyExtension {
  // Stryker disable next-line ObjectLiteral: the list and table tokenizers changed here read nothing of their extension
  const context = { name: extension.name, options: extension.options, storage: extension.storage };
  const tokenizer = getExtensionField<MarkdownTokenizer | undefined>(extension, 'markdownTokenizer', context);
  return tokenizer ? extension.extend({ markdownTokenizer: change(tokenizer) }) : extension;
}

const OVERRIDES: Record<string, (extension: AnyExtension) => AnyExtension> = {
  // Stryker disable next-line StringLiteral: the editor's document always holds a block
  doc: (extension) => overrideRender(extension, (_parent, node, helpers) => (node.content ? renderBlocks(node.content, helpers) : '')),
  paragraph: (extension) =>
    overrideRender(extension, (parent, node, helpers, context) => {
      const markdown = escapeLineStarts(parent(node, helpers, context));
      // In a list item the lines after a hard break go in under the item's text, by the one
      // indentation the reader takes off (at the margin they are read as the next item's).
      return context.parentType === 'listItem' ? markdown.replace(/\n/g, `\n${helpers.indent('')}`) : markdown;
    }),
  heading: (extension) =>
    overrideRender(extension, (parent, node, helpers, context) => {
      const rendered = parent(node, helpers, context);
      // Stryker disable next-line StringLiteral: the library writes every heading with its marks
      const marks = /^#+ /.exec(rendered)?.[0] ?? '';
      return marks + escapeHeadingEnd(rendered.slice(marks.length));
    }),
  codeBlock: (extension) =>
    overrideRender(extension, (_parent, node, helpers) => {
      const code = node.content ? helpers.renderChildren(node.content) : '';
      const fence = codeFence(code);
      const language = typeof node.attrs?.language === 'string' ? node.attrs.language : '';
      return `${fence}${language}\n${code}\n${fence}`;
    }),
  link: (extension) =>
    overrideRender(extension, (_parent, node, helpers) =>
      // Stryker disable next-line StringLiteral: the editor makes no link without an address
      markdownLink(helpers.renderChildren(node), String(node.attrs?.href ?? ''), typeof node.attrs?.title === 'string' ? node.attrs.title : null),
    ),
  image: (extension) =>
    overrideRender(extension, (_parent, node) => {
      // The reader takes the backslash off a bracket only: another backslash stays as it is
      // written, unless the bracket after it or the description's end would take it.
      const alt = String(node.attrs?.alt ?? '').replace(/\\(?=[[\]]|$)|[[\]]/g, '\\$&');
      const title = typeof node.attrs?.title === 'string' && node.attrs.title !== '' ? ` ${markdownLinkTitle(node.attrs.title)}` : '';
      // Stryker disable next-line StringLiteral: the editor makes no image without an address
      return `![${alt}](${markdownLinkTarget(String(node.attrs?.src ?? ''))}${title})`;
    }),
  taskList: (extension) =>
    overrideTokenizer(extension, (tokenizer) => ({
      ...tokenizer,
      tokenize(src, tokens, lexer) {
        const own = taskListSource(src);
        return own === null ? undefined : tokenizer.tokenize.call(this, own, tokens, lexer);
      },
    })),
  orderedList: (extension) =>
    overrideTokenizer(extension, (tokenizer) => ({
      ...tokenizer,
      tokenize(src, tokens, lexer) {
        const own = orderedListSource(src);
        return own === null ? undefined : tokenizer.tokenize.call(this, own, tokens, lexer);
      },
    })),
  table: (extension) => overrideTokenizer(extension, (tokenizer) => ({ ...tokenizer, start: tableStartsAt })),
};

// The extension with the note's Markdown behaviour where it has some, else as it is.
export function withNoteMarkdown(extension: AnyExtension): AnyExtension {
  return OVERRIDES[extension.name]?.(extension) ?? extension;
}

// A kit's extensions (the starter kit, the table kit), each with the note's Markdown behaviour.
export function kitWithNoteMarkdown<E extends AnyExtension>(kit: E): E {
  return kit.extend({
    addExtensions() {
      const parent = (this as { parent?: () => AnyExtension[] }).parent;
      return (parent?.() ?? []).map(withNoteMarkdown);
    },
  }) as E;
}
