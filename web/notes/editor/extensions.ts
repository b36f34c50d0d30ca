// The note editor's schema and behaviour: rich text over GitHub-flavoured Markdown.
import type { Extensions, JSONContent } from '@tiptap/core';
import Image from '@tiptap/extension-image';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import { TableKit } from '@tiptap/extension-table';
import { Placeholder } from '@tiptap/extensions';
import { Markdown } from '@tiptap/markdown';
import StarterKit from '@tiptap/starter-kit';
import { Marked, type marked } from 'marked';
import { escapeAutolinkLiterals } from '../model/markdownSyntax';
import { kitWithNoteMarkdown, withNoteMarkdown } from './noteMarkdown';

interface TextWriter {
  encodeTextForMarkdown(text: string, node: JSONContent, parentNode?: JSONContent): string;
}

const markNames = (node: JSONContent) => (node.marks ?? []).map((mark) => (typeof mark === 'string' ? mark : mark.type));

// Plain text that reads as an address would come back as a link: the writer's escaping of text
// also keeps addresses and e-mail addresses text, except in code and in a link's own text.
const NoteMarkdown = Markdown.extend({
  onBeforeCreate(event) {
    this.parent?.(event);
    const writer = this.editor.markdown as unknown as TextWriter;
    const encode = writer.encodeTextForMarkdown.bind(writer);
    writer.encodeTextForMarkdown = (text, node, parentNode) => {
      const encoded = encode(text, node, parentNode);
      const marks = markNames(node);
      if (marks.includes('link') || marks.includes('code') || parentNode?.type === 'codeBlock') return encoded;
      return escapeAutolinkLiterals(encoded);
    };
  },
});

export function noteEditorExtensions(placeholder: string): Extensions {
  return [
    kitWithNoteMarkdown(StarterKit).configure({
      heading: { levels: [1, 2, 3] },
      link: {
        openOnClick: false,
        autolink: true,
        defaultProtocol: 'https',
        HTMLAttributes: { target: '_blank', rel: 'noopener noreferrer' },
      },
    }),
    // A reader of its own: the library's default is one shared by every editor, to which each
    // new editor adds its tokenizers again, so each reading after a few editors ran them all.
    NoteMarkdown.configure({ marked: new Marked() as unknown as typeof marked, markedOptions: { gfm: true } }),
    withNoteMarkdown(TaskList).configure({ HTMLAttributes: { class: 'task-list' } }),
    TaskItem.configure({ nested: true, HTMLAttributes: { class: 'task-item' } }),
    withNoteMarkdown(Image).configure({ inline: true, allowBase64: true }),
    kitWithNoteMarkdown(TableKit).configure({ table: { resizable: true } }),
    Placeholder.configure({ placeholder, emptyEditorClass: 'is-editor-empty' }),
  ];
}

export const EDITOR_BODY_ATTRIBUTES = {
  class: 'editor-body tiptap focus:outline-none',
  spellcheck: 'true',
  'aria-label': 'Note text',
};
