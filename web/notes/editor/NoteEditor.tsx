// The notes window's rich-text editor over the active note's Markdown. One editor serves every
// note: notes and versions are swapped in by their content key, never counted as edits, each
// with a history of its own and read piece by piece (documentLoad.ts). A typed change is told at
// once (onTyped, no work) and written to Markdown when typing pauses or whenever the window
// asks (flushChanges); the writing keeps each block's Markdown, so a long note costs its
// changed block, not the whole note again.
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from 'react';
import type { Editor } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import type { EditorState } from '@tiptap/pm/state';
import { EditorContent, useEditor } from '@tiptap/react';
import { detectPlatform } from '../../shared/hotkeys';
import {
  SKIP_EDITOR_PERSISTENCE_META,
  TYPING_PAUSE_MS,
  contentKeyOf,
  contentSyncStep,
  sameMarkdown,
  selectionReport,
  type EditorSelectionInfo,
} from './contentSync';
import { createDocumentMarkdown, writeAheadInSlices } from './documentMarkdown';
import { LOAD_META, NoteLoading, createNoteLoad, keyIntoState, pressInto, takeKey, withUnreadRest, type NoteLoad } from './documentLoad';
import { createLateKeys, type LeftNote } from './lateKeys';
import { createLostPresses } from './lostPresses';
import { EDITOR_BODY_ATTRIBUTES, noteEditorExtensions } from './extensions';

// A typed change of the document the editor shows. startsVersion: the Markdown the note was
// loaded with is not what the editor writes back (the editor cannot hold all of it), so the
// change goes into a new version and the stored text stays.
export interface NoteEditorChange {
  noteId: string;
  versionId?: string;
  markdown: string;
  startsVersion: boolean;
}

export interface NoteEditorHandle {
  getEditor(): Editor | null;
  hasFocus(): boolean;
  // Puts the caret at the end.
  focus(): void;
  // Replaces the document without reporting a change.
  setContent(markdown: string): void;
  // At the selection when the editor has the focus, else at the end; reported as an edit.
  insertMarkdown(markdown: string): void;
  // Reports a typed change still waiting for the pause in typing (the pull of
  // EditorSaveContract, contentSync.ts).
  flushChanges(): void;
  // The page is going: a note still loading takes the keys held for it now, and they are
  // reported with the rest.
  leave(): void;
  // Puts Markdown in place of a range of the document the key names, unreported; the editor's
  // Markdown afterwards, or null when the editor no longer shows that note and version whole.
  replaceRange(key: string, from: number, to: number, markdown: string): string | null;
}

interface Props {
  noteId: string;
  versionId?: string;
  markdown: string;
  placeholder: string;
  onChange(change: NoteEditorChange): void;
  // Called at once on every typed change, nothing serialised (the report of EditorSaveContract).
  onTyped?(): void;
  onSelectionChange?(selection: EditorSelectionInfo | null): void;
  onEditorReady?(editor: Editor | null): void;
  // The release of a character whose press never reached the page, while the editor has not the
  // focus.
  onLostKey?(event: KeyboardEvent): void;
  // The physical key of the shortcut that shows the window: its lone release is no character.
  shortcutCode?: string;
}

// The same objects on every render: the editor's host compares its options with the editor's on
// each render and resets them when they differ, which makes the view work through the whole
// document again.
const EDITOR_PROPS = { attributes: EDITOR_BODY_ATTRIBUTES };

interface Loaded {
  doc: ProseMirrorNode;
  markdown: string;
  checked: boolean;
  // Whether the document writes back the Markdown it was read from, once known.
  roundTrips?: boolean;
}

export const NoteEditor = forwardRef<NoteEditorHandle, Props>(function NoteEditor(props, ref) {
  const { noteId, versionId, markdown, placeholder } = props;
  const latest = useRef(props);
  latest.current = props;
  const key = contentKeyOf(noteId, versionId);
  const shown = useRef({ key: null as string | null, noteId, versionId, markdown });
  const lastMarkdown = useRef(markdown);
  const loaded = useRef<Loaded | null>(null);
  const pending = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const editorRef = useRef<Editor | null>(null);
  const load = useRef<NoteLoad | null>(null);
  const stopWritingAhead = useRef<() => void>(() => {});
  const [lateKeys] = useState(createLateKeys);
  // Only WebKitGTK, the view of the Linux build, drops presses.
  const [lostPresses] = useState(() => createLostPresses(detectPlatform() === 'linux'));
  // A note left with keys that came after the click that left it, to be reported.
  const lateChange = useRef<{ note: LeftNote; origin: Loaded | null; timer: ReturnType<typeof setTimeout> } | null>(null);
  const leftOrigin = useRef<Loaded | null>(null);
  const [write] = useState(createDocumentMarkdown);
  const [extensions] = useState(() => [...noteEditorExtensions(placeholder), NoteLoading]);

  // Whether the first typed change of the note loaded as `origin` goes into a new version.
  const startsVersionFor = (editor: Editor, origin: Loaded | null) => {
    if (!origin || origin.checked) return false;
    origin.checked = true;
    return !(origin.roundTrips ?? sameMarkdown(write(editor, origin.doc), origin.markdown));
  };

  const reportLateChange = () => {
    const late = lateChange.current;
    const editor = editorRef.current;
    if (!late || !editor || editor.isDestroyed) return;
    lateChange.current = null;
    clearTimeout(late.timer);
    const { noteId: id, versionId: version, state } = late.note;
    const startsVersion = startsVersionFor(editor, late.origin);
    latest.current.onChange({ noteId: id, ...(version !== undefined ? { versionId: version } : {}), markdown: write(editor, state.doc), startsVersion });
    // What the note's later keys make belongs to the version this change began.
    if (startsVersion) delete late.note.versionId;
  };

  // Reports what is pending; true when the report began a new version of the note.
  const flush = () => {
    reportLateChange();
    clearTimeout(timer.current);
    const editor = editorRef.current;
    if (!pending.current || !editor || editor.isDestroyed) return false;
    pending.current = false;
    const next = write(editor);
    lastMarkdown.current = next;
    const startsVersion = startsVersionFor(editor, loaded.current);
    const { noteId: id, versionId: version } = shown.current;
    latest.current.onChange({ noteId: id, ...(version !== undefined ? { versionId: version } : {}), markdown: next, startsVersion });
    return startsVersion;
  };

  // Leaves the note shown: its load ends, what was typed into it is reported (keys held while
  // it loaded go into all of it, read without a view, reported in a moment), and keys that
  // still come for it find it.
  const leaveShown = (editor: Editor) => {
    const before = shown.current;
    const unread = load.current?.settle() ?? null;
    // Keys that come for the note after this go where its text is now: into the version a
    // first typed change began, not the one shown before it.
    const startedVersion = flush();
    const left: LeftNote = {
      noteId: before.noteId,
      ...(before.versionId !== undefined && !startedVersion ? { versionId: before.versionId } : {}),
      state: editor.state,
    };
    leftOrigin.current = loaded.current;
    if (unread) {
      const complete = (state: EditorState) => {
        const whole = withUnreadRest(editor, state, unread);
        leftOrigin.current = { doc: whole.doc, markdown: before.markdown, checked: false };
        return whole;
      };
      if (unread.keys.length > 0) {
        left.state = unread.keys.reduce(keyIntoState, complete(left.state));
        lateChange.current = { note: left, origin: leftOrigin.current, timer: setTimeout(reportLateChange, 0) };
        latest.current.onTyped?.();
      } else {
        // Read whole only if a key still comes for it.
        left.complete = complete;
      }
    }
    lateKeys.left(left);
  };

  // Shows a note's Markdown (no change report); once it is whole it is what the editor knows,
  // and it is written ahead in the background: the first write after a key then costs the
  // changed block, not the whole of a long note while the user waits.
  const showMarkdown = (text: string, selection?: { from: number; to: number }) => {
    pending.current = false;
    lastMarkdown.current = text;
    loaded.current = null;
    stopWritingAhead.current();
    load.current?.show(text, {
      selection,
      loaded: (doc) => {
        const origin: Loaded = { doc, markdown: text, checked: false };
        loaded.current = origin;
        const editor = editorRef.current;
        if (!editor) return;
        stopWritingAhead.current = writeAheadInSlices(write, editor, doc, () => {
          if (!origin.checked) origin.roundTrips = sameMarkdown(write(editor, doc), text);
        });
      },
    });
  };

  const editor = useEditor(
    {
      extensions,
      shouldRerenderOnTransaction: false,
      editorProps: EDITOR_PROPS,
      onCreate: ({ editor: created }) => {
        editorRef.current = created;
        load.current = createNoteLoad(created);
        showMarkdown(shown.current.markdown);
      },
      onUpdate: ({ transaction }) => {
        // A document changed only by what a plugin appended (the trailing paragraph after a
        // table or code block) was not edited: viewing a note makes no version.
        if (!transaction.docChanged || transaction.getMeta(LOAD_META) === true) return;
        if (transaction.getMeta(SKIP_EDITOR_PERSISTENCE_META) === true) return;
        pending.current = true;
        latest.current.onTyped?.();
        clearTimeout(timer.current);
        timer.current = setTimeout(flush, TYPING_PAUSE_MS);
      },
      onBlur: () => flush(),
      onSelectionUpdate: ({ editor: current }) => latest.current.onSelectionChange?.(selectionReport(current)),
    },
    [],
  );
  editorRef.current = editor;

  // Late keys: every press is noted before the focus moves, and a key older than the click that
  // left a note goes into that note, before any other listener of the page sees it.
  useEffect(() => {
    if (!editor) return;
    const onPointerDown = (event: MouseEvent) => {
      const dom = editor.view.dom;
      const outside = !(event.target instanceof Node && dom.contains(event.target));
      lateKeys.pointerDown(event.timeStamp, outside && dom.contains(document.activeElement));
      if (outside || editor.isDestroyed) return;
      // Keys typed after this press that reached the page first went nowhere: the press is
      // acted on here, then they go in at its caret.
      const overtaken = lateKeys.overtook(event.timeStamp);
      if (overtaken.length === 0) return;
      event.preventDefault();
      pressInto(editor, event.clientX, event.clientY);
      for (const key of overtaken) takeKey(editor, key);
    };
    const onStrayKey = (event: KeyboardEvent) => {
      const focused = document.activeElement;
      if (!event.defaultPrevented && (focused === null || focused === document.body)) lateKeys.stray(event);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const late = lateKeys.take(event);
      if (!late) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if ('shown' in late) {
        if (!editor.isDestroyed) takeKey(editor, event);
        return;
      }
      if (lateChange.current) return;
      // Reported when they pause, as typing is: a busy page takes late keys one by one.
      lateChange.current = { note: late.left, origin: leftOrigin.current, timer: setTimeout(reportLateChange, TYPING_PAUSE_MS) };
      latest.current.onTyped?.();
    };
    // Before the late keys' listener, which keeps the keys it takes from every other one.
    const onPress = (event: KeyboardEvent) => lostPresses.down(event);
    const onRelease = (event: KeyboardEvent) => {
      if (lostPresses.up(event, latest.current.shortcutCode ?? null) === null || editor.isDestroyed) return;
      if (editor.isFocused) takeKey(editor, event);
      else latest.current.onLostKey?.(event);
    };
    window.addEventListener('keydown', onPress, true);
    window.addEventListener('keyup', onRelease, true);
    window.addEventListener('mousedown', onPointerDown, true);
    window.addEventListener('keydown', onKeyDown, true);
    // After every other listener: a key the window took as a shortcut is no stray.
    window.addEventListener('keydown', onStrayKey);
    return () => {
      window.removeEventListener('keydown', onPress, true);
      window.removeEventListener('keyup', onRelease, true);
      window.removeEventListener('mousedown', onPointerDown, true);
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('keydown', onStrayKey);
    };
    // reportLateChange reads refs only
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editor, lateKeys, lostPresses]);

  useEffect(() => {
    if (!editor) return;
    latest.current.onEditorReady?.(editor);
    return () => {
      stopWritingAhead.current();
      load.current?.settle();
      flush();
      latest.current.onEditorReady?.(null);
    };
    // flush reads refs only
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editor]);

  // Content sync: a new key swaps the document in; the same key with Markdown the editor did
  // not write (a refresh from the store) replaces it and keeps the selection where it fits.
  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    const before = shown.current;
    if (before.key === null) {
      shown.current = { key, noteId, versionId, markdown };
      return;
    }
    const step = contentSyncStep(before.key, lastMarkdown.current, key, markdown, () => write(editor));
    if (step === 'keep') return;
    if (step === 'load') {
      // What was typed into the document shown before belongs to its note and version. A load
      // that had not finished leaves only the part read so far: the new note is shown anew
      // even when its Markdown is the same.
      const wasWhole = !load.current?.loading();
      leaveShown(editor);
      shown.current = { key, noteId, versionId, markdown };
      if (markdown === lastMarkdown.current && !pending.current && wasWhole) {
        loaded.current = { doc: editor.state.doc, markdown, checked: true };
        return;
      }
      showMarkdown(markdown);
      return;
    }
    const { from, to } = editor.state.selection;
    shown.current = { key, noteId, versionId, markdown };
    showMarkdown(markdown, { from, to });
    // write reads refs only
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editor, key, noteId, versionId, markdown]);

  useEffect(() => () => clearTimeout(timer.current), []);

  useImperativeHandle(
    ref,
    () => ({
      getEditor: () => (editor && !editor.isDestroyed ? editor : null),
      hasFocus: () => Boolean(editor && !editor.isDestroyed && editor.isFocused),
      focus() {
        if (editor && !editor.isDestroyed) editor.commands.focus('end');
      },
      setContent(text) {
        if (!editor || editor.isDestroyed) return;
        showMarkdown(text);
      },
      insertMarkdown(text) {
        if (!editor || editor.isDestroyed) return;
        // Text for the note goes into the whole note, at the caret it has then (at once when the
        // editor has no load of its own yet).
        const insert = () => {
          if (editor.isDestroyed) return;
          if (editor.isFocused) editor.chain().insertContent(text, { contentType: 'markdown' }).run();
          else editor.chain().insertContentAt(editor.state.doc.content.size, text, { contentType: 'markdown' }).run();
          flush();
        };
        if (load.current) load.current.whenLoaded(insert);
        else insert();
      },
      flushChanges: flush,
      leave() {
        if (!editor || editor.isDestroyed || !load.current?.loading()) return;
        leaveShown(editor);
        flush();
      },
      replaceRange(expectedKey, from, to, text) {
        if (!editor || editor.isDestroyed || shown.current.key !== expectedKey || load.current?.loading()) return null;
        flush();
        const size = editor.state.doc.content.size;
        if (from < 0 || to > size || from > to) return null;
        editor
          .chain()
          .focus()
          .setTextSelection({ from, to })
          .setMeta(SKIP_EDITOR_PERSISTENCE_META, true)
          .insertContent(text, { contentType: 'markdown' })
          .run();
        const next = write(editor);
        lastMarkdown.current = next;
        return next;
      },
    }),
    // flush and write read refs only
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [editor],
  );

  return <EditorContent editor={editor} className="tiptap-editor-wrapper min-h-0 flex-1 overflow-y-auto" />;
});
