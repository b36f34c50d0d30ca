// Showing a note in the editor. A note is read as Markdown piece by piece: the first piece shows
// at once and the rest follow in later tasks, so a long note opens without a pause and the page
// keeps painting. Each note starts with an editor state of its own, so the history of the note
// shown before never reaches it (Ctrl+Z never brings another note's text back).
//
// While pieces are still to come the document is not the note, so nothing may change it: keys,
// pastes and drops aimed at the editor are held and replayed, in order, at the caret as it is
// once the note is whole; other changes are refused. A click still places the caret.
import { Extension, type Editor, type JSONContent } from '@tiptap/core';
import { EditorState, Plugin, Selection, TextSelection, type Transaction } from '@tiptap/pm/state';
import { Fragment, type Node as ProseMirrorNode, type ResolvedPos } from '@tiptap/pm/model';
import { baseKeymap, exitCode } from '@tiptap/pm/commands';
import { splitListItem } from '@tiptap/pm/schema-list';
import type { EditorView } from '@tiptap/pm/view';
import { clampSelection } from './contentSync';

// The transactions of a load: not an edit, not undoable, allowed while loading.
// Stryker disable next-line StringLiteral: any name marks the load's transactions; only this module sets and reads it
export const LOAD_META = 'quillo:note-load';

// The first piece is small, so it shows within a frame or two; the others are larger, so a long
// note needs few tasks.
export const FIRST_PIECE_LENGTH = 16 * 1024;
// Stryker disable next-line ArithmeticOperator: the length only sets how many tasks a long note takes; the blocks read are the same
export const PIECE_LENGTH = 64 * 1024;

const REFERENCE_DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
// A line after a blank line that continues what came before (a list's next item, indented
// content) or that may not be read on its own.
// An empty numbered item there is read as a list of its own, so it may start a piece.
const CONTINUES = /^(?:\s|[-+*](?:\s|$)|\d{1,9}[.)]\s)/;

// Where the Markdown can be cut so that its pieces, each read alone, give the blocks the whole
// gives: at a line that starts a top-level block of its own after one blank line, outside code
// fences and HTML comments. A note with link reference definitions is read whole (a link may
// name a definition in another piece).
export function markdownPieces(markdown: string, firstLength = FIRST_PIECE_LENGTH, length = PIECE_LENGTH): string[] {
  // A note no longer than the first piece has no line that far in to cut at: this only saves the walk.
  // Stryker disable next-line ConditionalExpression,EqualityOperator: the walk gives the one piece as well
  if (markdown.length <= firstLength) return [markdown];
  if (REFERENCE_DEFINITION.test(markdown)) return [markdown];
  const pieces: string[] = [];
  let pieceStart = 0;
  let fence: string | null = null;
  let inComment = false;
  let blankLines = 0;
  let blankStart = 0;
  // Stryker disable next-line EqualityOperator: a turn at the very end reads an empty line, which cuts nothing
  for (let lineStart = 0; lineStart < markdown.length; ) {
    const newline = markdown.indexOf('\n', lineStart);
    const lineEnd = newline === -1 ? markdown.length : newline;
    const line = markdown.slice(lineStart, lineEnd);
    const blank = line.trim() === '';
    const least = pieces.length === 0 ? firstLength : length;
    // One blank line exactly: more make empty paragraphs that belong to neither side.
    const cut =
      !blank && blankLines === 1 && fence === null && !inComment && !CONTINUES.test(line) &&
      // Stryker disable next-line EqualityOperator: a piece that ends one block later reads the same note
      lineStart - pieceStart >= least;
    if (cut) {
      pieces.push(markdown.slice(pieceStart, blankStart - 1));
      pieceStart = lineStart;
    }
    const fenceMark = FENCE.exec(line)?.[1];
    if (fence === null && fenceMark) fence = fenceMark;
    else if (fence !== null && fenceMark && fenceMark[0] === fence[0] && fenceMark.length >= fence.length && line.trim() === fenceMark) fence = null;
    else if (fence === null && !inComment && line.includes('<!--'))
      // Stryker disable next-line MethodExpression,StringLiteral: a "-->" before the opener leaves the opener inline, where the next blank line ends it; the blocks read are the same
      inComment = !line.slice(line.indexOf('<!--')).includes('-->');
    else if (inComment && line.includes('-->')) inComment = false;
    if (blank) {
      // Stryker disable next-line ConditionalExpression: a cut follows one blank line only, which is then the first
      if (blankLines === 0) blankStart = lineStart;
      blankLines += 1;
    } else blankLines = 0;
    lineStart = lineEnd + 1;
  }
  pieces.push(markdown.slice(pieceStart));
  return pieces;
}

// What arrived for the editor while it was loading, in order.
export type HeldInput =
  | { kind: 'key'; event: KeyboardEvent }
  | { kind: 'text'; text: string }
  | { kind: 'paste'; text: string; html: string }
  | { kind: 'run'; run: () => void };

interface LoadingState {
  active: boolean;
  held: HeldInput[];
  // The time the newest key the editor took was made at.
  newestKey: number;
}

// Keys that do nothing in a note are not held: the program's marker key, which must come back
// to the window unhandled once the page has taken every key before it, is one of them.
// Stryker disable next-line Regex: no other key name holds a function key's name or Unidentified
const INERT_KEY = /^(F\d+|Unidentified)$/;

function loadingOf(editor: Editor): LoadingState {
  return (editor.storage as unknown as { noteLoading: LoadingState }).noteLoading;
}

// The editor's part of loading: it refuses changes that are not the load's while a load runs,
// and holds what the user sends meanwhile.
export const NoteLoading = Extension.create<Record<string, never>, LoadingState>({
  name: 'noteLoading',
  addStorage: () => ({ active: false, held: [], newestKey: -Infinity }),
  addProseMirrorPlugins() {
    const loading = this.storage;
    const { editor } = this;
    const hold = (input: HeldInput, event: Event) => {
      event.preventDefault();
      loading.held.push(input);
      // Stryker disable next-line BooleanLiteral: the editor takes an event whose default was prevented as handled
      return true;
    };
    return [
      new Plugin({
        // Only the document shown is not its note yet: the state of a note left before it was
        // whole still takes the keys that come late for it.
        filterTransaction: (tr, state) => !loading.active || state !== editor.state || !tr.docChanged || tr.getMeta(LOAD_META) === true,
        props: {
          handleDOMEvents: {
            keydown: (_view, event) => {
              loading.newestKey = Math.max(loading.newestKey, event.timeStamp);
              return loading.active && !INERT_KEY.test(event.key) && hold({ kind: 'key', event }, event);
            },
            // A press made before a key the editor has already taken came late (keys and
            // pointer events reach the page apart): its caret would undo the key's (a Ctrl+End
            // after the click that placed the caret), so it is not acted on.
            mousedown: (_view, event) => {
              if (event.timeStamp >= loading.newestKey) return false;
              event.preventDefault();
              // Stryker disable next-line BooleanLiteral: the editor takes an event whose default was prevented as handled
              return true;
            },
            beforeinput: (_view, event) => {
              // Stryker disable next-line BooleanLiteral: the editor's own handling of one does something only on Android, and the plugins that take one come before this
              if (!loading.active) return false;
              const input = event as InputEvent;
              // Keys are held at their keydown; this is text that came without one.
              if (input.inputType === 'insertText' && input.data) return hold({ kind: 'text', text: input.data }, event);
              event.preventDefault();
              // Stryker disable next-line BooleanLiteral: the editor takes an event whose default was prevented as handled
              return true;
            },
            paste: (_view, event) => {
              if (!loading.active) return false;
              const data = (event as ClipboardEvent).clipboardData;
              return hold({ kind: 'paste', text: data?.getData('text/plain') ?? '', html: data?.getData('text/html') ?? '' }, event);
            },
            drop: (_view, event) => {
              if (!loading.active) return false;
              event.preventDefault();
              // Stryker disable next-line BooleanLiteral: the editor takes an event whose default was prevented as handled
              return true;
            },
            cut: (_view, event) => {
              if (!loading.active) return false;
              event.preventDefault();
              // Stryker disable next-line BooleanLiteral: the editor takes an event whose default was prevented as handled
              return true;
            },
          },
        },
      }),
    ];
  },
});

function insertText(view: EditorView, text: string): void {
  const { from, to } = view.state.selection;
  const insert = () => view.state.tr.insertText(text, from, to);
  if (!view.someProp('handleTextInput', (handle) => handle(view, from, to, text, insert))) view.dispatch(insert().scrollIntoView());
}

function moveTo(state: EditorState, head: number, extend: boolean): Transaction {
  const { doc, selection } = state;
  const target = Math.max(0, Math.min(head, doc.content.size));
  // Stryker disable next-line EqualityOperator: a move to where the caret is finds the same place either way
  const near = Selection.near(doc.resolve(target), head < selection.head ? -1 : 1);
  const next = extend ? TextSelection.create(doc, selection.anchor, near.head) : near;
  return state.tr.setSelection(next).scrollIntoView();
}

// The text of the caret's block (an inline node as one character) and the caret's offset in it.
function textAround($head: ResolvedPos): { text: string; offset: number } {
  return { text: $head.parent.textBetween(0, $head.parent.content.size, undefined, '\ufffc'), offset: $head.parentOffset };
}

// How many positions the character before or after the caret takes: a character outside the
// first plane is two code units, which a caret or a deletion never parts.
function widthBeside({ text, offset }: { text: string; offset: number }, direction: -1 | 1): 1 | 2 {
  // Stryker disable next-line StringLiteral,LogicalOperator: outside the text there is no half of a pair; in well-formed text one half is there exactly when the other is
  const pair = (at: number) => /[\ud800-\udbff]/.test(text[at] ?? '') && /[\udc00-\udfff]/.test(text[at + 1] ?? '');
  // Stryker disable next-line EqualityOperator: the direction is -1 or 1
  return direction < 0 ? (pair(offset - 2) ? 2 : 1) : pair(offset) ? 2 : 1;
}

// Backspace or Delete inside a block, as the browser does it: the selection, else the character
// before or after the caret (the editor's own bindings join blocks at their edges). Null at the
// edge of a block.
function deleteBeside(state: EditorState, direction: -1 | 1): Transaction | null {
  const { selection } = state;
  if (!selection.empty) return state.tr.deleteSelection().scrollIntoView();
  const { $head } = selection;
  const around = textAround($head);
  // Stryker disable next-line EqualityOperator: the direction is -1 or 1
  if (direction < 0 ? around.offset === 0 : around.offset === around.text.length) return null;
  const width = widthBeside(around, direction);
  // Stryker disable next-line EqualityOperator: the direction is -1 or 1
  const from = direction < 0 ? $head.pos - width : $head.pos;
  return state.tr.delete(from, from + width).scrollIntoView();
}

type KeyOf = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

// What a key does that needs no layout: the caret moves along a line or to an end, deleting,
// and typing (null for a key that does none of these).
function keyTransaction(state: EditorState, event: KeyOf): Transaction | null {
  const { selection, doc } = state;
  const $head = selection.$head;
  const command = event.ctrlKey || event.metaKey;
  const extend = event.shiftKey;
  if (!command && !event.altKey && [...event.key].length === 1) return state.tr.insertText(event.key).scrollIntoView();
  switch (event.key) {
    case 'ArrowLeft':
      return moveTo(state, selection.empty || extend ? selection.head - widthBeside(textAround($head), -1) : selection.from, extend);
    case 'ArrowRight':
      return moveTo(state, selection.empty || extend ? selection.head + widthBeside(textAround($head), 1) : selection.to, extend);
    case 'Home':
      return moveTo(state, command ? 0 : $head.parent.isTextblock ? $head.start() : selection.head, extend);
    case 'End':
      return moveTo(state, command ? doc.content.size : $head.parent.isTextblock ? $head.end() : selection.head, extend);
    case 'Backspace':
      return deleteBeside(state, -1);
    case 'Delete':
      return deleteBeside(state, 1);
    default:
      return null;
  }
}

// A key for a document no view shows (a note just left, whose keys came late): the editor's
// block-level bindings for Enter (with Shift or Ctrl a line break), Backspace and Delete, then
// what keyTransaction does. Keys that need the layout (a line up or down) or name a command of
// the editor do nothing.
export function keyIntoState(state: EditorState, event: KeyOf): EditorState {
  let next = state;
  const dispatch = (tr: Transaction) => {
    next = next.apply(tr);
  };
  const plain = !(event.ctrlKey || event.metaKey || event.altKey);
  const { nodes } = state.schema;
  // Stryker disable next-line MethodExpression,ConditionalExpression: the note editor's schema has both kinds of item
  const items = [nodes.listItem, nodes.taskItem].filter((type) => type !== undefined);
  if (plain && event.key === 'Enter' && !event.shiftKey) {
    if (items.some((type) => splitListItem(type)(state, dispatch))) return next;
    if (baseKeymap.Enter(state, dispatch)) return next;
  }
  // Shift or Ctrl alone with Enter, as the editor's hard break: out of a code block, else a
  // break at the caret.
  if (event.key === 'Enter' && !event.altKey && !event.metaKey && event.shiftKey !== event.ctrlKey && nodes.hardBreak) {
    if (exitCode(state, dispatch)) return next;
    return state.apply(state.tr.replaceSelectionWith(nodes.hardBreak.create()).scrollIntoView());
  }
  if (plain && (event.key === 'Backspace' || event.key === 'Delete')) {
    const tr = deleteBeside(state, event.key === 'Backspace' ? -1 : 1);
    if (tr) return state.apply(tr);
    if (baseKeymap[event.key](state, dispatch)) return next;
    return state;
  }
  const tr = keyTransaction(state, event);
  return tr ? state.apply(tr) : state;
}

// A line up or down (or a page), from where the caret shows.
function moveVertically(view: EditorView, lines: number, extend: boolean): void {
  const { head } = view.state.selection;
  const at = view.coordsAtPos(head);
  const lineHeight = Math.max(1, at.bottom - at.top);
  const found = view.posAtCoords({ left: at.left, top: at.top + lineHeight / 2 + lines * lineHeight });
  // Stryker disable next-line EqualityOperator: a move is never of no lines
  view.dispatch(moveTo(view.state, found ? found.pos : lines < 0 ? 0 : view.state.doc.content.size, extend));
}

// A held key, as the editor would have taken it: its key bindings first, then the caret moves
// and typing that the browser does itself.
export function replayKey(view: EditorView, event: KeyboardEvent): void {
  if (view.someProp('handleKeyDown', (handle) => handle(view, event))) return;
  const command = event.ctrlKey || event.metaKey;
  if (!command && !event.altKey && [...event.key].length === 1) {
    insertText(view, event.key);
    return;
  }
  const extend = event.shiftKey;
  const page = Math.max(1, Math.floor(view.dom.getBoundingClientRect().height / 24) - 1);
  const lines = { ArrowUp: -1, ArrowDown: 1, PageUp: -page, PageDown: page }[event.key];
  if (lines !== undefined) {
    moveVertically(view, lines, extend);
    return;
  }
  const tr = keyTransaction(view.state, event);
  if (tr) view.dispatch(tr);
}

// A press at a point of the editor, as the editor takes one: the focus, and the caret there.
export function pressInto(editor: Editor, x: number, y: number): void {
  const { view } = editor;
  const found = view.posAtCoords({ left: x, top: y });
  // Stryker disable next-line BooleanLiteral,StringLiteral: a change of the selection alone is never an undo step
  if (found) view.dispatch(view.state.tr.setSelection(Selection.near(view.state.doc.resolve(found.pos))).setMeta('addToHistory', false));
  view.focus();
}

// A key the editor's element did not get (it came after the focus left), as if it had: held
// while the note loads, else replayed now.
export function takeKey(editor: Editor, event: KeyboardEvent): void {
  const state = loadingOf(editor);
  if (state.active) state.held.push({ kind: 'key', event });
  else replayKey(editor.view, event);
}

function replay(editor: Editor, input: HeldInput): void {
  const { view } = editor;
  if (input.kind === 'key') replayKey(view, input.event);
  else if (input.kind === 'text') insertText(view, input.text);
  else if (input.kind === 'paste') {
    if (input.html !== '') view.pasteHTML(input.html);
    else view.pasteText(input.text);
  } else input.run();
}

export interface NoteLoad {
  // Whether the document shown is not the whole note yet.
  loading(): boolean;
  // Shows the Markdown: the first piece now, the rest in later tasks. `selection`, when given,
  // is put back once the note is whole (clamped into it); `loaded` runs then, before the input
  // held meanwhile is replayed.
  show(markdown: string, options?: ShowOptions): void;
  // Runs now, or once the note is whole when it is loading.
  whenLoaded(run: () => void): void;
  // Ends a load before another note is shown. The load is dropped and what it had still to read
  // is given back, with the keys held for the note (null when nothing was left); only input
  // other than keys (a paste, work waiting for the whole note) has the rest read into the view
  // at once and replayed there.
  settle(): UnreadRest | null;
}

// What a dropped load had not read yet (its pieces, and where they go in the document), and the
// keys held for the note meanwhile, in order.
export interface UnreadRest {
  pieces: string[];
  end: number;
  whole: string;
  keys: KeyboardEvent[];
}

// A state of a note whose load was dropped, made whole without a view: keys that come for the
// note after it was left then go into all of it, never into the part read so far.
export function withUnreadRest(editor: Editor, state: EditorState, rest: UnreadRest): EditorState {
  try {
    const added = Fragment.fromArray(rest.pieces.flatMap((piece) => blocksOf(editor, piece)));
    const tr = state.tr.replaceWith(Math.min(rest.end, state.doc.content.size), state.doc.content.size, added);
    // Stryker disable next-line BooleanLiteral,StringLiteral: no view shows this state, so nothing undoes in it
    return state.apply(tr.setMeta('addToHistory', false));
  } catch (error) {
    console.warn('Reading the note in pieces failed; reading it whole:', error);
    return EditorState.create({ doc: documentOf(editor, blocksOf(editor, rest.whole)), plugins: state.plugins });
  }
}

export interface ShowOptions {
  selection?: { from: number; to: number };
  loaded?: (doc: ProseMirrorNode) => void;
}

// Runs a function in a later task; the function returned cancels it.
export type Schedule = (run: () => void) => () => void;

export const nextTask: Schedule = (run) => {
  const timer = setTimeout(run, 0);
  // Stryker disable next-line ArrowFunction: a dropped load's task finds no load, or reads the next note's next piece a task early
  return () => clearTimeout(timer);
};

function blocksOf(editor: Editor, markdown: string): ProseMirrorNode[] {
  const parsed: JSONContent = editor.markdown!.parse(markdown);
  // Stryker disable next-line ArrayDeclaration: the editor's Markdown reading always gives a document with its list of blocks
  return (parsed.content ?? []).map((node) => editor.schema.nodeFromJSON(node));
}

function documentOf(editor: Editor, blocks: ProseMirrorNode[]): ProseMirrorNode {
  const doc = editor.schema.topNodeType.createAndFill(null, blocks);
  if (!doc) throw new Error('the blocks do not make a document');
  return doc;
}

// A new state for the editor holding the document: a history of its own, every plugin's state
// made afresh, and the plugins that add to a document (the trailing paragraph) run over it.
function showState(editor: Editor, doc: ProseMirrorNode): void {
  editor.view.updateState(EditorState.create({ doc, plugins: editor.state.plugins, selection: Selection.atStart(doc) }));
  editor.view.dispatch(editor.state.tr.setMeta('addToHistory', false));
}

// The whole Markdown at once, by the library's own reading where reading it in blocks fails.
function showWhole(editor: Editor, markdown: string): void {
  let doc: ProseMirrorNode;
  try {
    doc = documentOf(editor, blocksOf(editor, markdown));
  } catch (error) {
    console.warn('Reading the note in blocks failed; reading it as the editor does:', error);
    // No undo step needed: the state is made afresh below, with a history of its own.
    // Stryker disable next-line BooleanLiteral: the editor's update handler passes over the load's changes
    const quietly = { emitUpdate: false, contentType: 'markdown' } as const;
    editor.chain().setMeta(LOAD_META, true).setContent(markdown, quietly).run();
    doc = editor.state.doc;
  }
  showState(editor, doc);
}

export function createNoteLoad(
  editor: Editor,
  schedule: Schedule = nextTask,
  pieceLengths: { first: number; rest: number } = { first: FIRST_PIECE_LENGTH, rest: PIECE_LENGTH },
): NoteLoad {
  const state = loadingOf(editor);
  let run: { rest: string[]; whole: string; end: number; complete: () => void; cancelNext: () => void } | null = null;

  const replayHeld = () => {
    for (const input of state.held.splice(0)) if (!editor.isDestroyed) replay(editor, input);
  };

  const finish = () => {
    const done = run?.complete;
    run = null;
    state.active = false;
    done?.();
    replayHeld();
  };

  // The next piece, or with `all` every piece still to come, in one change of the document.
  const appendNext = (all = false) => {
    if (!run || editor.isDestroyed) return;
    const pieces = all ? run.rest.splice(0) : [run.rest.shift()!];
    try {
      const added = Fragment.fromArray(pieces.flatMap((piece) => blocksOf(editor, piece)));
      const { doc } = editor.state;
      const tr: Transaction = editor.state.tr.replaceWith(Math.min(run.end, doc.content.size), doc.content.size, added);
      editor.view.dispatch(tr.setMeta(LOAD_META, true).setMeta('addToHistory', false));
      run.end += added.size;
    } catch (error) {
      console.warn('Reading the note in pieces failed; reading it whole:', error);
      run.rest = [];
      showWhole(editor, run.whole);
    }
    if (run.rest.length > 0) run.cancelNext = schedule(() => appendNext());
    else finish();
  };

  // Reading the rest into a state of its own costs no layout, where the view would make the
  // elements of the whole note before the next note could show.
  const settle = (): UnreadRest | null => {
    if (!run) return null;
    const pending = run;
    pending.cancelNext();
    if (state.held.every((input) => input.kind === 'key')) {
      const keys = state.held.splice(0).map((input) => (input as { event: KeyboardEvent }).event);
      run = null;
      state.active = false;
      return { pieces: pending.rest, end: pending.end, whole: pending.whole, keys };
    }
    appendNext(true);
    return null;
  };

  return {
    loading: () => state.active,
    settle,
    show(markdown, options = {}) {
      settle();
      const pieces = markdownPieces(markdown, pieceLengths.first, pieceLengths.rest);
      const complete = () => {
        const { doc } = editor.state;
        if (options.selection) {
          const { from, to } = clampSelection(options.selection.from, options.selection.to, doc.content.size);
          // Stryker disable next-line StringLiteral,BooleanLiteral: a change of the selection alone is never an undo step
          editor.view.dispatch(editor.state.tr.setSelection(TextSelection.between(doc.resolve(from), doc.resolve(to))).setMeta('addToHistory', false));
        }
        options.loaded?.(editor.state.doc);
      };
      if (pieces.length === 1) {
        showWhole(editor, markdown);
        complete();
        return;
      }
      let blocks: ProseMirrorNode[];
      try {
        blocks = blocksOf(editor, pieces[0]);
        showState(editor, documentOf(editor, blocks));
      } catch (error) {
        console.warn('Reading the note in pieces failed; reading it whole:', error);
        showWhole(editor, markdown);
        complete();
        return;
      }
      state.active = true;
      // Where the next piece goes: after the blocks read so far, before whatever the editor's
      // plugins added at the end.
      const end = blocks.reduce((size, node) => size + node.nodeSize, 0);
      run = { rest: pieces.slice(1), whole: markdown, end, complete, cancelNext: schedule(() => appendNext()) };
    },
    whenLoaded(action) {
      if (state.active) state.held.push({ kind: 'run', run: action });
      else action();
    },
  };
}
