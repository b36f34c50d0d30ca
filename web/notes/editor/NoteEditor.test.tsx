// The editor in its React host: keys that reach the page after the click that left their note go
// into that note, in the version its first typed change began.
import { act, createRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { NoteEditor, type NoteEditorChange, type NoteEditorHandle } from './NoteEditor';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 30_000 });

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function made<E extends Event>(event: E, timeStamp: number): E {
  Object.defineProperty(event, 'timeStamp', { value: timeStamp });
  return event;
}

it('a key made before the click that left a note, come after it, goes into the version the note\'s first typed change began', async () => {
  const changes: NoteEditorChange[] = [];
  const editorHandle = createRef<NoteEditorHandle>();
  const show = (noteId: string, versionId: string, markdown: string) =>
    act(() =>
      root.render(
        <NoteEditor ref={editorHandle} noteId={noteId} versionId={versionId} markdown={markdown} placeholder="" onChange={(change) => changes.push(change)} />,
      ),
    );
  // A list marked with "*" is written back with "-": the note does not round-trip, so its first
  // typed change begins a version.
  show('a', 'a-created', '* one');
  const editor = editorHandle.current!.getEditor()!;
  await vi.waitFor(() => expect(editor.getText()).toContain('one'));
  // jsdom focuses only elements it counts as focusable.
  editor.view.dom.tabIndex = 0;
  editor.view.dom.focus();
  editor.commands.setTextSelection(editor.state.doc.content.size);
  editor.commands.insertContent('x');
  document.body.dispatchEvent(made(new MouseEvent('mousedown', { bubbles: true }), 100));
  show('b', 'b-created', 'Other note');
  expect(changes).toEqual([{ noteId: 'a', versionId: 'a-created', markdown: '- one\n\nx', startsVersion: true }]);

  document.body.dispatchEvent(made(new KeyboardEvent('keydown', { key: 'y', bubbles: true, cancelable: true }), 90));
  await vi.waitFor(() => expect(changes).toHaveLength(2));
  expect(changes[1]).toEqual({ noteId: 'a', markdown: '- one\n\nxy', startsVersion: false });
});

const sections = Array.from({ length: 400 }, (_, i) => `## Section ${i}\n\nParagraph ${i} with **bold** words that fill the line.`);
const long = `# Long note\n\n${sections.join('\n\n')}\n\nLast line of the note`;

it('keys held for a note still loading go into all of it when the page goes, reported at once', async () => {
  const changes: NoteEditorChange[] = [];
  const editorHandle = createRef<NoteEditorHandle>();
  act(() => root.render(<NoteEditor ref={editorHandle} noteId="long" versionId="long-v" markdown={long} placeholder="" onChange={(change) => changes.push(change)} />));
  const editor = editorHandle.current!.getEditor()!;
  await vi.waitFor(() => expect(editor.getText()).toContain('Long note'));
  expect(editor.getText()).not.toContain('Last line of the note');
  for (const [key, ctrlKey] of [['End', true], ['x', false]] as const) editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true, cancelable: true }));
  editorHandle.current!.leave();
  expect(changes).toEqual([{ noteId: 'long', versionId: 'long-v', markdown: `${long}x`, startsVersion: false }]);
});

it('keys held for a note still loading when it is left go into all of it, the part not yet read too', async () => {
  const changes: NoteEditorChange[] = [];
  const editorHandle = createRef<NoteEditorHandle>();
  const show = (noteId: string, markdown: string) =>
    act(() => root.render(<NoteEditor ref={editorHandle} noteId={noteId} versionId={`${noteId}-v`} markdown={markdown} placeholder="" onChange={(change) => changes.push(change)} />));
  show('short', 'Short note');
  const editor = editorHandle.current!.getEditor()!;
  await vi.waitFor(() => expect(editor.getText()).toContain('Short note'));
  show('long', long);
  expect(editor.getText()).not.toContain('Last line of the note');
  for (const [key, ctrlKey] of [['End', true], ['x', false]] as const) editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true, cancelable: true }));
  show('short', 'Short note');
  await vi.waitFor(() => expect(changes).toHaveLength(1));
  expect(changes[0]).toMatchObject({ noteId: 'long', versionId: 'long-v', startsVersion: false });
  expect(changes[0].markdown).toBe(`${long}x`);
});
