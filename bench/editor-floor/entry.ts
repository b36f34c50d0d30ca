// The editor benchmark's floor: the note editor's extensions over the same Markdown in a bare
// page, with the notes page's style sheet and fonts and the editor where the notes window has
// it, reporting nothing anywhere. The note comes from the page's query: ?note=200.md.
import { Editor } from '@tiptap/core';
import { EDITOR_BODY_ATTRIBUTES, noteEditorExtensions } from '../../web/notes/editor/extensions';
import '../../web/notes/notes.css';
import './floor.css';

const note = new URLSearchParams(window.location.search).get('note') ?? '';
void fetch(`/notes/${note}`)
  .then((answer) => answer.text())
  .then((markdown) => {
    new Editor({
      element: document.getElementById('editor')!,
      extensions: noteEditorExtensions('Start typing...'),
      content: markdown,
      contentType: 'markdown',
      editorProps: { attributes: EDITOR_BODY_ATTRIBUTES },
    });
  });
