// The editor benchmark's floor: the note editor's extensions over the same Markdown in a bare
// page, with the notes page's style sheet and fonts and the editor where the notes window has
// it, reporting nothing anywhere. The note comes from the page's query: ?note=200.md.
//
// The Markdown is read in the blocks the notes page reads it in (the same document): read whole
// in one pass, a 1 MB note took WebKitGTK's engine minutes (500 KB about 80 s), and the floor
// measures typing, not reading.
import { Editor, type JSONContent } from '@tiptap/core';
import { markdownPieces } from '../../web/notes/editor/documentLoad';
import { EDITOR_BODY_ATTRIBUTES, noteEditorExtensions } from '../../web/notes/editor/extensions';
import '../../web/notes/notes.css';
import './floor.css';

const note = new URLSearchParams(window.location.search).get('note') ?? '';
void fetch(`/notes/${note}`)
  .then((answer) => answer.text())
  .then((markdown) => {
    const reader = new Editor({ extensions: noteEditorExtensions('') });
    const content: JSONContent[] = markdownPieces(markdown).flatMap((piece) => reader.markdown!.parse(piece).content ?? []);
    reader.destroy();
    new Editor({
      element: document.getElementById('editor')!,
      extensions: noteEditorExtensions('Start typing...'),
      content: { type: 'doc', content },
      editorProps: { attributes: EDITOR_BODY_ATTRIBUTES },
    });
  });
