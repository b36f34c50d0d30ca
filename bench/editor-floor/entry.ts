// The benchmark's floor: a bare editor with the note editor's extensions over the same Markdown,
// reporting nothing anywhere.
import { Editor } from '@tiptap/core';
import { EDITOR_BODY_ATTRIBUTES, noteEditorExtensions } from '../../web/notes/editor/extensions';

declare global {
  interface Window {
    __BENCH_MARKDOWN__: string;
  }
}

new Editor({
  element: document.getElementById('editor')!,
  extensions: noteEditorExtensions('Start typing...'),
  content: window.__BENCH_MARKDOWN__,
  contentType: 'markdown',
  editorProps: { attributes: EDITOR_BODY_ATTRIBUTES },
});
