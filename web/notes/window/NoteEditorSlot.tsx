// The editor slot of the notes window. For now a plain text area over the active version's
// Markdown; it offers the handle the window uses (has-focus, focus, insertMarkdown).
import { forwardRef, useImperativeHandle, useRef } from 'react';

export interface NoteEditorHandle {
  hasFocus(): boolean;
  // Puts the caret at the end.
  focus(): void;
  // At the caret when the editor has the focus, else at the end; reported as an ordinary edit.
  insertMarkdown(markdown: string): void;
}

interface Props {
  noteId: string;
  versionId: string;
  markdown: string;
  placeholder: string;
  onChange(markdown: string): void;
}

export const NoteEditorSlot = forwardRef<NoteEditorHandle, Props>(function NoteEditorSlot({ markdown, placeholder, onChange }, ref) {
  const area = useRef<HTMLTextAreaElement>(null);
  useImperativeHandle(
    ref,
    () => ({
      hasFocus: () => area.current !== null && document.activeElement === area.current,
      focus() {
        const element = area.current;
        if (!element) return;
        element.focus();
        element.setSelectionRange(element.value.length, element.value.length);
      },
      insertMarkdown(text) {
        const element = area.current;
        if (!element) return;
        const value = element.value;
        const focused = document.activeElement === element;
        const start = focused ? element.selectionStart : value.length;
        const end = focused ? element.selectionEnd : value.length;
        const before = value.slice(0, start);
        const joiner = !focused && before !== '' && !/\s$/.test(before) ? '\n\n' : '';
        const next = before + joiner + text + value.slice(end);
        onChange(next);
        if (focused) {
          const caret = start + joiner.length + text.length;
          requestAnimationFrame(() => element.setSelectionRange(caret, caret));
        }
      },
    }),
    [onChange],
  );
  return (
    <textarea
      ref={area}
      className="note-editor min-h-0 w-full flex-1 resize-none bg-transparent p-4 font-mono text-sm outline-none"
      aria-label="Note editor"
      placeholder={placeholder}
      value={markdown}
      onChange={(event) => onChange(event.target.value)}
    />
  );
});
