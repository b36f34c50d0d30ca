// The notes window's root: the list, the active note, the tree's state, dictation, import and
// export. The list lives in the sync (outside React); every change goes through updateNotes.
import { Suspense, lazy, useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import type { Editor } from '@tiptap/core';
import { emit, listenUntilStopped } from '../../shared/bridge';
import { listenForSettingsChanges, useSettingsStore } from '../../shared/settings';
import {
  activeMarkdownOf,
  buildVisibleRows,
  displayTitleOf,
  exportNotes,
  importNoteFiles,
  repairNoteTree,
  type ExportFormat,
  type ImportFile,
  type Note,
  type NoteTreeRow,
} from '../model';
import { NotesSync, loadStartingNotes, type StoreProblem } from '../sync/notesSync';
import { saveNoticeLines, type SaveProblem } from '../sync/saveProblem';
import { collectRenderings, createDeferredHtml, missingRenderings, pageHtmlRenderer } from '../model/htmlRenderer';
import { NoteEditor, type NoteEditorChange, type NoteEditorHandle } from '../editor/NoteEditor';
import { NoteToolsPanel } from '../editor/NoteToolsPanel';
import { DeleteNoteModal } from '../editor/DeleteNoteModal';
import { TYPING_PAUSE_MS, contentKeyOf, type EditorSelectionInfo } from '../editor/contentSync';
import type { TransformsBarHost } from '../transforms/TransformsBar';
import type { TransformSource } from '../transforms/noteTransforms';
import { NotesHeader } from './NotesHeader';
import { NotesSidebar } from './NotesSidebar';
import { createTypingDraw } from './typingDraw';
import { ProblemNotice } from './ProblemNotice';
import {
  ACTIVE_NOTE_KEY,
  COLLAPSED_BRANCHES_KEY,
  INSERT_TRANSCRIPTION_EVENT,
  NOTES_ACTION_EVENT,
  creationParent,
  deleteNoteFromList,
  importedStatus,
  initialActiveId,
  insertIntoTextField,
  isTransformsInput,
  loadCollapsedBranches,
  makeNewNote,
  moveTarget,
  noteName,
  revealedBranches,
  reusableEmptyNote,
  storeProblemLines,
  storeQuietly,
  toggledBranches,
  windowShortcut,
  withActiveMarkdown,
  withActiveTitle,
  withNewVersion,
  withRenderedHtml,
  withVersionSwitched,
  type BottomPanel,
  type NotesAction,
  type NotesActionOutcome,
} from './windowModel';

// Loaded when it is first opened: the page starts without it.
const McpIntegrationsPanel = lazy(() => import('../integrations/McpIntegrationsPanel').then((module) => ({ default: module.McpIntegrationsPanel })));

const STATUS_CLEAR_MS = 3000;
// A note's HTML copy is made once its text has rested this long, not on every pause in typing.
const HTML_COPY_PAUSE_MS = 2000;
const EDITOR_FOCUS_DELAY_MS = 50;
// How long the focus waits for the editor of a note just made (frames, about 2 s).
const EDITOR_WAIT_FRAMES = 120;
const MINUTE_TICK_MS = 30_000;
const IMPORT_ACCEPT = '.quillo-notes,.json,.csv,.txt,.md,.markdown,.html,.htm';

function sendAction(action: NotesAction, outcome: NotesActionOutcome = 'success'): void {
  emit(NOTES_ACTION_EVENT, { action, outcome }).catch(() => {});
}

const nameOf = (note: Note) => noteName(note, displayTitleOf);

// A character typed while no field or editor has the focus: it reaches no element.
interface StrayKey {
  key: string;
  at: number;
}
const STRAY_KEY_WINDOW_MS = 1000;

function isStrayKey(event: KeyboardEvent): boolean {
  if (event.key.length !== 1 || event.ctrlKey || event.altKey || event.metaKey) return false;
  const focused = document.activeElement;
  return !(focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement || (focused instanceof HTMLElement && focused.isContentEditable));
}

// The characters typed on no element within the last second, taken out of the list.
function takeStrayKeys(keys: StrayKey[]): string[] {
  const since = performance.now() - STRAY_KEY_WINDOW_MS;
  const taken = keys.filter((entry) => entry.at >= since).map((entry) => entry.key);
  keys.length = 0;
  return taken;
}

export function NotesApp() {
  const [starting] = useState(loadStartingNotes);
  const initialNotes = starting.notes;
  const [notes, setNotes] = useState<Note[]>(initialNotes);
  const [typingDraw] = useState(() => createTypingDraw(setNotes, TYPING_PAUSE_MS));
  const [activeId, setActiveIdState] = useState<string | null>(() => initialActiveId(initialNotes));
  const [sidebarCollapsed, setSidebarCollapsed] = useState(false);
  const [collapsed, setCollapsedState] = useState<ReadonlySet<string>>(loadCollapsedBranches);
  const [search, setSearch] = useState('');
  const [bottomPanel, setBottomPanel] = useState<BottomPanel>('none');
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [dropShown, setDropShown] = useState(false);
  const [status, setStatus] = useState('');
  const [editorInstance, setEditorInstance] = useState<Editor | null>(null);
  const [selection, setSelection] = useState<EditorSelectionInfo | null>(null);
  const [storeProblem, setStoreProblem] = useState<StoreProblem | null>(null);
  const [saveProblem, setSaveProblem] = useState<SaveProblem | null>(null);
  const [tick, setTick] = useState(0);

  const theme = useSettingsStore((state) => state.themeMode);
  const notesShortcutCode = useSettingsStore((state) => state.notesHotkey.code);
  const root = useRef<HTMLDivElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const editor = useRef<NoteEditorHandle>(null);
  const strayKeys = useRef<StrayKey[]>([]);
  // Takes the characters for the editor while a focus on it is on its way.
  const holdingKeys = useRef<((key: string) => void) | null>(null);
  const sync = useRef<NotesSync | null>(null);
  const activeRef = useRef(activeId);
  const collapsedRef = useRef(collapsed);
  const searchRef = useRef(search);
  searchRef.current = search;

  const currentNotes = useCallback(() => sync.current?.currentNotes() ?? initialNotes, [initialNotes]);
  // Typing is reported when it pauses; whatever reads the list first takes what is pending.
  const flushEditor = useCallback(() => editor.current?.flushChanges(), []);
  const currentActiveNote = useCallback(() => {
    flushEditor();
    const id = activeRef.current;
    return id === null ? undefined : currentNotes().find((note) => note.id === id);
  }, [currentNotes, flushEditor]);

  const setActiveId = useCallback((id: string | null) => {
    flushEditor();
    // The note shown next is drawn from the list as it is, the typing just reported included.
    typingDraw.flush();
    activeRef.current = id;
    setActiveIdState(id);
    if (id !== null) storeQuietly(ACTIVE_NOTE_KEY, id);
  }, [flushEditor, typingDraw]);

  const setCollapsed = useCallback((next: ReadonlySet<string>) => {
    if (next === collapsedRef.current) return;
    collapsedRef.current = next;
    setCollapsedState(next);
    storeQuietly(COLLAPSED_BRANCHES_KEY, JSON.stringify([...next]));
  }, []);

  // derived: the change only fills in what the list derives (rendered HTML); it rides with the
  // next save instead of putting the one that waits off. typed: the editor's typing; it and a
  // derived change are drawn when the keys pause.
  const updateNotes = useCallback((change: (notes: Note[]) => Note[], derived = false, typed = false) => {
    const active = sync.current;
    if (!active) return;
    const next = repairNoteTree(change(active.currentNotes()));
    active.commitLocalChange(next, derived);
    typingDraw.changed(next, derived || typed);
  }, [typingDraw]);

  const noteTyped = useCallback(() => {
    typingDraw.keyTyped();
    sync.current?.noteTyped();
  }, [typingDraw]);

  // Keys typed before the editor has the focus (right after a click on "+ New note") would reach
  // no element: the characters are held and typed into the editor once it has taken the focus.
  // The page takes keys and clicks in queues of their own, so the first keys typed after the
  // click may even come before it: characters typed on no element shortly before are taken too.
  const focusEditorSoon = useCallback(() => {
    const held: string[] = takeStrayKeys(strayKeys.current);
    const holdKey = (key: string) => held.push(key);
    holdingKeys.current = holdKey;
    const hold = (event: KeyboardEvent) => {
      if (!isStrayKey(event) || editor.current?.hasFocus()) return;
      event.preventDefault();
      event.stopPropagation();
      held.push(event.key);
    };
    window.addEventListener('keydown', hold, true);
    let frames = 0;
    const focusWhenShown = () => {
      const shown = editor.current;
      if (!shown && frames++ < EDITOR_WAIT_FRAMES) {
        requestAnimationFrame(focusWhenShown);
        return;
      }
      window.removeEventListener('keydown', hold, true);
      if (holdingKeys.current === holdKey) holdingKeys.current = null;
      shown?.focus();
      if (held.length > 0) shown?.getEditor()?.commands.insertContent({ type: 'text', text: held.join('') });
    };
    setTimeout(focusWhenShown, EDITOR_FOCUS_DELAY_MS);
  }, []);

  // A character whose press never reached the page counts as typed where its press would have.
  const lostKey = useCallback((event: KeyboardEvent) => {
    if (!isStrayKey(event)) return;
    if (holdingKeys.current) holdingKeys.current(event.key);
    else strayKeys.current.push({ key: event.key, at: performance.now() });
  }, []);

  const revealNote = useCallback(
    (noteId: string) => setCollapsed(revealedBranches(collapsedRef.current, currentNotes(), noteId)),
    [currentNotes, setCollapsed],
  );

  // Long notes take seconds to render: what the window writes gets its HTML copy from a worker,
  // and the list takes the copies when they come (a save in between carries the copy from before).
  const [renderLater] = useState(() => {
    const collect = collectRenderings((renderings) => {
      const take = (list: Note[]) => renderings.reduce((taken, { noteId, versionId, markdown, html }) => withRenderedHtml(taken, noteId, versionId, markdown, html), list);
      const current = sync.current?.currentNotes();
      if (current && take(current) !== current) updateNotes(take, true);
    });
    return createDeferredHtml(pageHtmlRenderer(), (noteId, versionId, markdown, html) => collect({ noteId, versionId, markdown, html }), HTML_COPY_PAUSE_MS);
  });
  const [offeredRenderings] = useState(() => new WeakSet<object>());

  // The versions of written notes that have no copy yet (taken from the mirror, made, imported).
  const renderMissingLater = useCallback(
    (notesWritten: readonly Note[]) => {
      for (const { noteId, versionId, markdown } of missingRenderings(notesWritten, offeredRenderings)) renderLater(noteId, versionId, markdown);
    },
    [offeredRenderings, renderLater],
  );

  // The version a change went into, once the list holds it, to be rendered.
  const renderVersionLater = useCallback(
    (noteId: string, versionId: string | undefined, markdown: string) => {
      const note = sync.current?.currentNotes().find((candidate) => candidate.id === noteId);
      const version = versionId ?? note?.activeVersionId;
      if (version !== undefined) renderLater(noteId, version, markdown);
      if (note) renderMissingLater([note]);
    },
    [renderLater, renderMissingLater],
  );

  const createEmptyNote = useCallback(
    (requestedParent?: string) => {
      // Text typed a moment ago is still in the editor: without it the note it went into looks
      // empty and would be "reused" instead of a new one made.
      flushEditor();
      const list = currentNotes();
      const parentId = creationParent(list, requestedParent);
      const reusable = reusableEmptyNote(list, parentId);
      if (reusable) {
        revealNote(reusable.id);
        setActiveId(reusable.id);
        setBottomPanel('none');
        focusEditorSoon();
        return;
      }
      const note = makeNewNote('', parentId);
      updateNotes((current) => [note, ...current]);
      sendAction(parentId !== undefined ? 'create_subnote' : 'create');
      if (parentId !== undefined) revealNote(parentId);
      setActiveId(note.id);
      setBottomPanel('none');
      focusEditorSoon();
    },
    [currentNotes, flushEditor, focusEditorSoon, revealNote, setActiveId, updateNotes],
  );

  const createNoteWithText = useCallback(
    (markdown: string) => {
      const note = makeNewNote(markdown, undefined);
      updateNotes((current) => [note, ...current]);
      renderMissingLater([note]);
      sendAction('create');
      setActiveId(note.id);
      setBottomPanel('none');
      return note.id;
    },
    [renderMissingLater, setActiveId, updateNotes],
  );

  // A typed change reported by the editor, for the note and version it was typed into.
  const updateActiveNoteMarkdown = useCallback(
    ({ noteId, versionId, markdown, startsVersion }: NoteEditorChange) => {
      updateNotes(
        (current) =>
          startsVersion
            ? withNewVersion(current, noteId, markdown, 'typed', Date.now())
            : withActiveMarkdown(current, noteId, markdown, Date.now(), versionId),
        false,
        // A new version changes what the editor shows (its content key): drawn at once, or the
        // next key would go into the version before it.
        !startsVersion,
      );
      renderVersionLater(noteId, startsVersion ? undefined : versionId, markdown);
    },
    [renderVersionLater, updateNotes],
  );

  const switchToVersion = useCallback(
    (versionId: string) => {
      flushEditor();
      const id = activeRef.current;
      if (id !== null) updateNotes((current) => withVersionSwitched(current, id, versionId));
    },
    [flushEditor, updateNotes],
  );

  const canApplyToNote = useCallback(
    (source: TransformSource) => {
      const note = currentActiveNote();
      return note !== undefined && note.id === source.noteId && note.activeVersionId === source.versionId && (note.markdown ?? '') === source.markdown;
    },
    [currentActiveNote],
  );

  const applyTransformVersion = useCallback(
    (markdown: string, source: TransformSource) => {
      if (!canApplyToNote(source)) return false;
      updateNotes((current) => withNewVersion(current, source.noteId, markdown, 'transform', Date.now()));
      renderVersionLater(source.noteId, undefined, markdown);
      sendAction('update');
      return true;
    },
    [canApplyToNote, renderVersionLater, updateNotes],
  );

  const transformsHost = useMemo<TransformsBarHost>(
    () => ({
      currentNote: currentActiveNote,
      canApply: canApplyToNote,
      apply: applyTransformVersion,
      replaceSelection: (source, result) =>
        editor.current?.replaceRange(contentKeyOf(source.noteId, source.versionId), source.selection.from, source.selection.to, result) ?? null,
    }),
    [applyTransformVersion, canApplyToNote, currentActiveNote],
  );

  // A gone editor's last selection report names positions of no document shown.
  const editorReady = useCallback((instance: Editor | null) => {
    setEditorInstance(instance);
    if (!instance) setSelection(null);
  }, []);

  const copyActiveMarkdown = useCallback(() => {
    const note = currentActiveNote();
    return note ? activeMarkdownOf(note) : '';
  }, [currentActiveNote]);

  const deleteActiveNote = useCallback(() => {
    flushEditor();
    const id = activeRef.current;
    if (id === null) return;
    let nextActive: string | null = null;
    updateNotes((current) => {
      const result = deleteNoteFromList(current, id);
      nextActive = result.nextActive;
      return result.notes;
    });
    setActiveId(nextActive);
    if (collapsedRef.current.has(id)) {
      const next = new Set(collapsedRef.current);
      next.delete(id);
      setCollapsed(next);
    }
    setDeleteOpen(false);
    setBottomPanel('none');
    sendAction('delete');
  }, [flushEditor, setActiveId, setCollapsed, updateNotes]);

  const rows = useMemo(() => buildVisibleRows(notes, collapsed, search), [notes, collapsed, search]);
  const rowsRef = useRef<NoteTreeRow[]>(rows);
  rowsRef.current = rows;

  const selectRow = useCallback(
    (row: NoteTreeRow) => {
      setActiveId(row.note.id);
      setBottomPanel('none');
      if (row.hasChildren) setCollapsed(toggledBranches(collapsedRef.current, row.note.id));
    },
    [setActiveId, setCollapsed],
  );

  const moveActiveRow = useCallback(
    (step: -1 | 1) => {
      const target = moveTarget(rowsRef.current, activeRef.current, step);
      if (target === null) return;
      setActiveId(target);
      setBottomPanel('none');
    },
    [setActiveId],
  );

  // Dictated text into a note waits for the editor: it is away while the integrations panel
  // fills the editor area, and comes back on the next render.
  const insertIntoEditor = useCallback(
    (text: string) => {
      const attempt = () => {
        if (!sync.current) return;
        if (activeRef.current === null) {
          createNoteWithText(text);
          focusEditorSoon();
          return;
        }
        if (editor.current) editor.current.insertMarkdown(text);
        else requestAnimationFrame(attempt);
      };
      requestAnimationFrame(attempt);
    },
    [createNoteWithText, focusEditorSoon],
  );

  const insertDictatedText = useCallback(
    (raw: string) => {
      const text = raw.trim();
      if (text === '') return;
      const focused = document.activeElement;
      if (isTransformsInput(focused)) {
        insertIntoTextField(focused, text);
        return;
      }
      if (activeRef.current === null) {
        createNoteWithText(text);
        focusEditorSoon();
        return;
      }
      setBottomPanel('none');
      insertIntoEditor(text);
    },
    [createNoteWithText, focusEditorSoon, insertIntoEditor],
  );

  const showStatus = useCallback((text: string, clears: boolean) => {
    setStatus(text);
    // Never cancelled: it clears whatever status shows when it fires.
    if (clears) setTimeout(() => setStatus(''), STATUS_CLEAR_MS);
  }, []);

  const importFiles = useCallback(
    async (files: readonly ImportFile[]) => {
      if (files.length === 0) return;
      let imported: Note[];
      try {
        imported = await importNoteFiles(files);
      } catch (error) {
        console.error('Failed to import notes:', error);
        showStatus('Import failed', false);
        return;
      }
      if (imported.length === 0) {
        showStatus('No notes found', false);
        return;
      }
      updateNotes((current) => [...imported, ...current]);
      renderMissingLater(imported);
      sendAction('import');
      setActiveId(imported[0].id);
      setBottomPanel('none');
      setSearch('');
      showStatus(importedStatus(imported.length), true);
    },
    [renderMissingLater, setActiveId, showStatus, updateNotes],
  );

  const runExport = useCallback(
    async (format: ExportFormat) => {
      try {
        flushEditor();
        await exportNotes(currentNotes(), format);
        sendAction('export');
      } catch (error) {
        console.error('Failed to export notes:', error);
        sendAction('export', 'failed');
        showStatus('Export failed', true);
      }
    },
    [currentNotes, flushEditor, showStatus],
  );

  // The sync: first load, change listener, poll; the pending save leaves when the page goes.
  useEffect(() => {
    const notesSync = new NotesSync(
      {
        notesReplaced(list) {
          typingDraw.changed(list, false);
          const active = activeRef.current;
          if (active === null || !list.some((note) => note.id === active)) setActiveId(list[0]?.id ?? null);
        },
        editorHasFocus: () => editor.current?.hasFocus() ?? false,
        flushEdits: () => editor.current?.flushChanges(),
        storeProblem: setStoreProblem,
        saveProblem: setSaveProblem,
      },
      initialNotes,
      starting.kept,
    );
    sync.current = notesSync;
    notesSync.start();
    const leave = () => {
      editor.current?.leave();
      notesSync.stop();
    };
    window.addEventListener('pagehide', leave);
    window.addEventListener('beforeunload', leave);
    return () => {
      window.removeEventListener('pagehide', leave);
      window.removeEventListener('beforeunload', leave);
      notesSync.stop();
      typingDraw.cancel();
      if (sync.current === notesSync) sync.current = null;
    };
  }, [initialNotes, setActiveId, starting.kept, typingDraw]);

  useEffect(
    () =>
      listenUntilStopped<{ text?: unknown }>(INSERT_TRANSCRIPTION_EVENT, (event) => {
        const text = event.payload?.text;
        if (typeof text === 'string') insertDictatedText(text);
      }),
    [insertDictatedText],
  );

  useEffect(() => listenForSettingsChanges(), []);

  useEffect(() => {
    document.documentElement.setAttribute('data-theme', theme);
  }, [theme]);

  useEffect(() => {
    storeQuietly(COLLAPSED_BRANCHES_KEY, JSON.stringify([...collapsedRef.current]));
    const tick = setInterval(() => setTick((count) => count + 1), MINUTE_TICK_MS);
    return () => clearInterval(tick);
  }, []);

  useEffect(() => {
    const note = (event: KeyboardEvent) => {
      if (!isStrayKey(event)) return;
      const now = performance.now();
      strayKeys.current = [...strayKeys.current.filter((entry) => entry.at >= now - STRAY_KEY_WINDOW_MS), { key: event.key, at: now }];
    };
    window.addEventListener('keydown', note);
    return () => window.removeEventListener('keydown', note);
  }, []);

  // One listener at the page's root, in the capture phase: before the editor and the inputs,
  // and also while the focus is on no element of the window's view.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const shortcut = windowShortcut(event);
      if (shortcut === null) return;
      event.preventDefault();
      event.stopPropagation();
      if (shortcut === 'new') createEmptyNote();
      else moveActiveRow(shortcut === 'up' ? -1 : 1);
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [createEmptyNote, moveActiveRow]);

  const hasFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes('Files');

  const activeNote = notes.find((note) => note.id === activeId);
  const tabTitle = activeNote ? nameOf(activeNote) : 'Notes';

  return (
    <div
      ref={root}
      className={`notes-app relative flex h-full flex-col overflow-hidden rounded-2xl bg-neutral-50 font-sans text-neutral-900 ${dropShown ? 'drag-importing' : ''}`}
      onDragOver={(event) => {
        if (!hasFiles(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
        setDropShown(true);
      }}
      onDragLeave={(event) => {
        const to = event.relatedTarget;
        if (!(to instanceof Node) || !root.current?.contains(to)) setDropShown(false);
      }}
      onDrop={(event) => {
        if (event.dataTransfer.files.length === 0) return;
        event.preventDefault();
        setDropShown(false);
        void importFiles(Array.from(event.dataTransfer.files));
      }}
    >
      <NotesHeader
        tabTitle={tabTitle}
        status={status}
        integrationsOpen={bottomPanel === 'integrations'}
        canExport={notes.length > 0}
        onNewNote={() => createEmptyNote()}
        onToggleIntegrations={() => setBottomPanel((panel) => (panel === 'integrations' ? 'none' : 'integrations'))}
        onImport={() => fileInput.current?.click()}
        onExport={(format) => void runExport(format)}
      />
      {storeProblem && <ProblemNotice kind="store-problem" lines={storeProblemLines(storeProblem)} />}
      {saveProblem && <ProblemNotice kind="save-problem" lines={saveNoticeLines(saveProblem)} />}
      <div className="flex min-h-0 flex-1">
        <NotesSidebar
          rows={rows}
          activeId={activeId}
          collapsed={sidebarCollapsed}
          search={search}
          nameOf={nameOf}
          onToggleCollapsed={() => setSidebarCollapsed((value) => !value)}
          onExpand={() => setSidebarCollapsed(false)}
          onNewNote={createEmptyNote}
          onSearch={setSearch}
          onSelectRow={selectRow}
          tick={tick}
        />
        <main className="flex min-w-0 flex-1 flex-col">
          {bottomPanel === 'integrations' ? (
            <Suspense fallback={null}>
              <McpIntegrationsPanel />
            </Suspense>
          ) : activeNote ? (
            <>
              {/* The tools move under the title when the title would get less than 12rem. */}
              <div className="flex flex-wrap items-center gap-2 border-b border-neutral-200 px-4 py-2">
                <input
                  className="note-title min-w-0 flex-[1_1_12rem] bg-transparent text-lg font-semibold outline-none placeholder:text-neutral-500"
                  placeholder="Note Title"
                  value={typeof activeNote.title === 'string' ? activeNote.title : ''}
                  onChange={(event) => {
                    const id = activeNote.id;
                    const title = event.target.value;
                    updateNotes((current) => withActiveTitle(current, id, title));
                  }}
                />
                <div role="toolbar" aria-label="Note tools" className="flex shrink-0 gap-1">
                  <button
                    type="button"
                    aria-label="Toggle transforms"
                    aria-pressed={bottomPanel === 'transforms'}
                    className="whitespace-nowrap rounded-md px-2 py-1 text-sm hover:bg-neutral-200"
                    onClick={() => setBottomPanel((panel) => (panel === 'transforms' ? 'none' : 'transforms'))}
                  >
                    Transforms
                  </button>
                  <button
                    type="button"
                    aria-label="Toggle formatting"
                    aria-pressed={bottomPanel === 'formatting'}
                    className="whitespace-nowrap rounded-md px-2 py-1 text-sm hover:bg-neutral-200"
                    onClick={() => setBottomPanel((panel) => (panel === 'formatting' ? 'none' : 'formatting'))}
                  >
                    Formatting
                  </button>
                </div>
              </div>
              <NoteEditor
                ref={editor}
                noteId={activeNote.id}
                versionId={activeNote.activeVersionId}
                markdown={activeNote.markdown}
                placeholder="Start typing..."
                onChange={updateActiveNoteMarkdown}
                onTyped={noteTyped}
                onSelectionChange={setSelection}
                onEditorReady={editorReady}
                onLostKey={lostKey}
                shortcutCode={notesShortcutCode}
              />
              <NoteToolsPanel
                key={contentKeyOf(activeNote.id, activeNote.activeVersionId)}
                note={activeNote}
                bottomPanel={bottomPanel}
                editor={editorInstance}
                selection={selection}
                host={transformsHost}
                copyText={copyActiveMarkdown}
                setShowDeleteModal={setDeleteOpen}
                onSwitchVersion={switchToVersion}
              />
            </>
          ) : (
            <div className="flex flex-1 flex-col items-center justify-center text-sm text-neutral-500">
              <p>No note selected.</p>
              <p>Click "New note" to get started.</p>
            </div>
          )}
        </main>
      </div>
      <input
        ref={fileInput}
        type="file"
        multiple
        hidden
        accept={IMPORT_ACCEPT}
        onChange={(event) => {
          const files = Array.from(event.target.files ?? []);
          event.target.value = '';
          void importFiles(files);
        }}
      />
      {dropShown && (
        <div className="drop-overlay pointer-events-none absolute inset-0 flex flex-col items-center justify-center rounded-2xl bg-white/90 text-neutral-700">
          <p className="text-lg font-semibold">Drop notes to import</p>
          <p className="text-sm">Supports Quillo JSON, CSV, TXT, Markdown, and HTML</p>
        </div>
      )}
      {deleteOpen && activeNote && (
        <DeleteNoteModal
          childCount={notes.filter((note) => note.parentId === activeNote.id).length}
          onClose={() => setDeleteOpen(false)}
          onDelete={deleteActiveNote}
        />
      )}
    </div>
  );
}
