// The note editor's schema and behaviour: rich text over GitHub-flavoured Markdown.
import type { Extensions } from '@tiptap/core';
import Image from '@tiptap/extension-image';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import { TableKit } from '@tiptap/extension-table';
import { Placeholder } from '@tiptap/extensions';
import { Markdown } from '@tiptap/markdown';
import StarterKit from '@tiptap/starter-kit';

export function noteEditorExtensions(placeholder: string): Extensions {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3] },
      link: {
        openOnClick: false,
        autolink: true,
        defaultProtocol: 'https',
        HTMLAttributes: { target: '_blank', rel: 'noopener noreferrer' },
      },
    }),
    Markdown.configure({ markedOptions: { gfm: true } }),
    TaskList.configure({ HTMLAttributes: { class: 'task-list' } }),
    TaskItem.configure({ nested: true, HTMLAttributes: { class: 'task-item' } }),
    Image.configure({ inline: true, allowBase64: true }),
    TableKit.configure({ table: { resizable: true } }),
    Placeholder.configure({ placeholder, emptyEditorClass: 'is-editor-empty' }),
  ];
}

export const EDITOR_BODY_ATTRIBUTES = {
  class: 'editor-body tiptap focus:outline-none',
  spellcheck: 'true',
  'aria-label': 'Note text',
};
