// The format bar's buttons as one table: title, face, the flag that marks it active, and its
// action as one command chain on the editor. The prompts answer the link and image buttons.
import type { Editor } from '@tiptap/core';
import { isAllowedUri } from '@tiptap/extension-link';

export interface FormatFlags {
  h1: boolean;
  h2: boolean;
  h3: boolean;
  paragraph: boolean;
  bold: boolean;
  italic: boolean;
  strike: boolean;
  underline: boolean;
  link: boolean;
  code: boolean;
  codeBlock: boolean;
  bulletList: boolean;
  orderedList: boolean;
  taskList: boolean;
  blockquote: boolean;
  table: boolean;
}

export function formatFlagsOf(editor: Editor | null): FormatFlags {
  const is = (name: string, attributes?: Record<string, unknown>) => Boolean(editor && !editor.isDestroyed && editor.isActive(name, attributes));
  return {
    h1: is('heading', { level: 1 }),
    h2: is('heading', { level: 2 }),
    h3: is('heading', { level: 3 }),
    paragraph: is('paragraph'),
    bold: is('bold'),
    italic: is('italic'),
    strike: is('strike'),
    underline: is('underline'),
    link: is('link'),
    code: is('code'),
    codeBlock: is('codeBlock'),
    bulletList: is('bulletList'),
    orderedList: is('orderedList'),
    taskList: is('taskList'),
    blockquote: is('blockquote'),
    table: is('table'),
  };
}

// The format bar's question for an address or a text: the answer, or null when cancelled.
export type PromptAnswer = (message: string, initial?: string) => Promise<string | null>;

export const LINK_PROMPT = 'Link URL (for example https://example.com):';
export const IMAGE_URL_PROMPT = 'Enter image URL:';
export const IMAGE_ALT_PROMPT = 'Enter alt text:';

// The address a link may carry: what the link extension itself accepts, on every path.
export function isAllowedLinkAddress(address: string): boolean {
  return Boolean(isAllowedUri(address));
}

// Whether the answer still applies: the editor and its document are what they were when asked.
function stillAsked(editor: Editor, doc: Editor['state']['doc']): boolean {
  return !editor.isDestroyed && editor.state.doc === doc;
}

export async function runLinkPrompt(editor: Editor, prompt: PromptAnswer): Promise<void> {
  const current = editor.getAttributes('link').href;
  const asked = editor.state.doc;
  const answer = await prompt(LINK_PROMPT, typeof current === 'string' ? current : '');
  if (answer === null || !stillAsked(editor, asked)) return;
  const address = answer.trim();
  if (address === '') {
    editor.chain().focus().extendMarkRange('link').unsetLink().run();
    return;
  }
  if (!isAllowedLinkAddress(address)) return;
  if (editor.state.selection.empty) {
    editor
      .chain()
      .focus()
      .insertContent({ type: 'text', text: address, marks: [{ type: 'link', attrs: { href: address } }] })
      .run();
    return;
  }
  editor.chain().focus().extendMarkRange('link').setLink({ href: address }).run();
}

export async function runImagePrompts(editor: Editor, prompt: PromptAnswer): Promise<void> {
  const asked = editor.state.doc;
  const source = (await prompt(IMAGE_URL_PROMPT))?.trim();
  if (!source) return;
  const alt = (await prompt(IMAGE_ALT_PROMPT))?.trim() || 'Image';
  if (!stillAsked(editor, asked)) return;
  editor.chain().focus().setImage({ src: source, alt }).run();
}

function shiftListItem(editor: Editor, direction: 'sink' | 'lift'): void {
  const item = editor.isActive('taskList') ? 'taskItem' : editor.isActive('bulletList') || editor.isActive('orderedList') ? 'listItem' : null;
  if (item === null) return;
  const chain = editor.chain().focus();
  (direction === 'sink' ? chain.sinkListItem(item) : chain.liftListItem(item)).run();
}

export type FormatIcon = 'link' | 'image' | 'code' | 'bullets' | 'numbers' | 'checklist' | 'quote' | 'indent' | 'outdent' | 'table' | 'rule' | 'clear';

export interface FormatButton {
  title: (modifier: string) => string;
  face: string | { icon: FormatIcon };
  flag?: keyof FormatFlags;
  run(editor: Editor, prompt: PromptAnswer): void;
}

export type FormatBarEntry = FormatButton | 'divider';

const chainOf = (editor: Editor) => editor.chain().focus();

export const FORMAT_BAR: readonly FormatBarEntry[] = [
  { title: () => 'Heading 1', face: 'H1', flag: 'h1', run: (editor) => chainOf(editor).toggleHeading({ level: 1 }).run() },
  { title: () => 'Heading 2', face: 'H2', flag: 'h2', run: (editor) => chainOf(editor).toggleHeading({ level: 2 }).run() },
  { title: () => 'Heading 3', face: 'H3', flag: 'h3', run: (editor) => chainOf(editor).toggleHeading({ level: 3 }).run() },
  { title: () => 'Paragraph', face: 'P', flag: 'paragraph', run: (editor) => chainOf(editor).setParagraph().run() },
  'divider',
  { title: (modifier) => `Bold (${modifier}+B)`, face: 'B', flag: 'bold', run: (editor) => chainOf(editor).toggleBold().run() },
  { title: (modifier) => `Italic (${modifier}+I)`, face: 'I', flag: 'italic', run: (editor) => chainOf(editor).toggleItalic().run() },
  { title: () => 'Strikethrough', face: 'S', flag: 'strike', run: (editor) => chainOf(editor).toggleStrike().run() },
  { title: (modifier) => `Underline (${modifier}+U)`, face: 'U', flag: 'underline', run: (editor) => chainOf(editor).toggleUnderline().run() },
  { title: (modifier) => `Link (${modifier}+K)`, face: { icon: 'link' }, flag: 'link', run: runLinkPrompt },
  { title: () => 'Image', face: { icon: 'image' }, run: runImagePrompts },
  { title: () => 'Inline code', face: { icon: 'code' }, flag: 'code', run: (editor) => chainOf(editor).toggleCode().run() },
  { title: () => 'Code block', face: '```', flag: 'codeBlock', run: (editor) => chainOf(editor).toggleCodeBlock().run() },
  'divider',
  { title: () => 'Bullet list', face: { icon: 'bullets' }, flag: 'bulletList', run: (editor) => chainOf(editor).toggleBulletList().run() },
  { title: () => 'Numbered list', face: { icon: 'numbers' }, flag: 'orderedList', run: (editor) => chainOf(editor).toggleOrderedList().run() },
  { title: () => 'Checklist', face: { icon: 'checklist' }, flag: 'taskList', run: (editor) => chainOf(editor).toggleTaskList().run() },
  { title: () => 'Block quote', face: { icon: 'quote' }, flag: 'blockquote', run: (editor) => chainOf(editor).toggleBlockquote().run() },
  { title: () => 'Indent', face: { icon: 'indent' }, run: (editor) => shiftListItem(editor, 'sink') },
  { title: () => 'Outdent', face: { icon: 'outdent' }, run: (editor) => shiftListItem(editor, 'lift') },
  'divider',
  { title: () => 'Table', face: { icon: 'table' }, flag: 'table', run: (editor) => chainOf(editor).insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run() },
  { title: () => 'Horizontal rule', face: { icon: 'rule' }, run: (editor) => chainOf(editor).setHorizontalRule().run() },
  { title: () => 'Clear formatting', face: { icon: 'clear' }, run: (editor) => chainOf(editor).clearNodes().unsetAllMarks().run() },
];
