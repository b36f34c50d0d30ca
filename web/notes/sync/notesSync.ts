// Keeps the notes window's list and the store (notes.json) in step. The bookkeeping lives here,
// outside React: the window hands every change of its list to `commitLocalChange`, the editor
// says at once that it was typed into (`noteTyped`), and the host is told when a loaded list
// replaces the page's own.
//
// A save carries only what the page changed: the notes it created or changed and the ids it
// deleted, each with the base it was made on (the note's updatedAt as the page last took it
// from the store). The store merges them into what it holds now, so notes other writers (the
// MCP host, the sidecar, the notes commands) stored meanwhile are kept, and no note ever goes
// for being absent from the page's list.
import { invoke, listen, type UnlistenFn } from '../../shared/bridge';
import { canonicalJson } from '../../shared/settings/json';
import { loadLocalNotes, normalizeNote, repairNoteTree, saveLocalNotes, withoutRenderings, type Note } from '../model';
import { readMirrorText } from '../model/localMirror';
import { clearKeptChanges, loadKeptChanges, saveKeptChanges, withKeptNotes, type KeptChanges } from './keptChanges';
import { saveProblemOf, type SaveProblem } from './saveProblem';

export const NOTES_SCHEMA_VERSION = 2;
// A run of changes is saved this long after its last change...
export const SAVE_DELAY_MS = 350;
// ...and, while the changes go on, at the latest this long after the first one not yet sent.
export const SAVE_AT_LATEST_MS = 2000;
// Sooner than that while saves are quick: the wait is this many times the last save's duration,
// no less than SAVE_SOONEST_MS, so text typed on and on is in the store within a second.
export const SAVE_SOONEST_MS = 600;
const SAVE_WAIT_PER_SAVE_TIME = 4;
export const RETRY_DELAY_MS = 1000;
// The changes reach the program this long after the last change of a burst, and at the latest
// this long after the first change it lacks: it holds them and writes them itself, so an ending
// the page does not live through (a signal to the whole session takes its process) loses
// nothing the page had.
export const HAND_OVER_DELAY_MS = 40;
export const HAND_OVER_AT_LATEST_MS = 150;
// The mirror follows the list this long after its last change, and at the latest this long after
// the first change it lacks: writing it costs a stall of the page (hundreds of milliseconds at a
// few hundred notes), so it is kept off the typing path; the changes a crash could lose are
// kept apart (keptChanges.ts).
export const MIRROR_DELAY_MS = 2000;
export const MIRROR_AT_LATEST_MS = 15_000;
export const POLL_INTERVAL_MS = 2500;
export const LIST_PAGE_LIMIT = 1000;
// A write between two list calls can move notes across a page boundary; a load that saw an id
// twice is made again, this many times at most, and then keeps the first copy of each id.
const REPEATED_LOAD_ATTEMPTS = 3;

export type LoadKind = 'first' | 'event' | 'poll';

// Stryker disable StringLiteral: built at load, so reported survived; each text emptied by hand fails its load kind's test
const APPLY_FAILURE: Record<LoadKind, string> = {
  first: 'Failed to load Quillo notes shared store:',
  event: 'Failed to refresh Quillo notes shared store:',
  poll: 'Failed to poll Quillo notes shared store:',
};
// Stryker restore StringLiteral

// Why the store cannot be read: the file, the reason, and for a damaged text the place of the
// fault (1-based line and column).
export interface StoreProblem {
  file?: string;
  reason: string;
  line?: number;
  column?: number;
}

export interface NotesSyncHost {
  // Draws a list that replaced the page's own; the host keeps or moves the active note.
  notesReplaced(notes: Note[]): void;
  editorHasFocus(): boolean;
  // Puts typing the editor has not reported yet into the list, before the list is read (the
  // pull of the editor's reporting contract, editor/contentSync.ts).
  flushEdits?(): void;
  // The store cannot be read, or (null) can be again.
  storeProblem?(problem: StoreProblem | null): void;
  // The last save could not write (null: a save has written since).
  saveProblem?(problem: SaveProblem | null): void;
}

interface StoreAnswer {
  notes: Note[];
  // The store's revision the list was read at; undefined when unknown.
  revision: string | undefined;
}

// A save on its way: the notes sent, by id in the page's order, and the ids deleted.
interface SentChanges {
  notes: Map<string, Note>;
  deleted: Set<string>;
}

interface StorePage {
  notes: unknown[];
  nextCursor?: unknown;
  schemaVersion?: unknown;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

function asStorePage(value: unknown): StorePage {
  if (!isRecord(value) || !Array.isArray(value.notes)) throw new Error('The notes store did not answer a list of notes');
  return value as unknown as StorePage;
}

function cursorAdvances(previous: string | undefined, next: string): boolean {
  // Stryker disable next-line ConditionalExpression: without a cursor before, Number gives NaN, which advances all the same
  if (previous === undefined) return true;
  if (next === previous) return false;
  const [from, to] = [Number(previous), Number(next)];
  return Number.isNaN(from) || Number.isNaN(to) || to > from;
}

// The store's whole list, following nextCursor; each id once, first copy kept. Each note is
// taken (normalised) as its page comes in, so a page's raw records are let go before the next
// is asked for: at tens of megabytes, the whole raw list was held beside the normalised one.
async function fetchStorePages<T>(take: (record: unknown) => T): Promise<{ notes: T[]; schemaVersion: unknown; repeated: boolean }> {
  const notes: T[] = [];
  const seen = new Set<unknown>();
  let repeated = false;
  let schemaVersion: unknown;
  let cursor: string | undefined;
  for (let first = true; ; first = false) {
    // Stryker disable next-line ConditionalExpression: a cursor left undefined is dropped from the command's JSON
    const args: Record<string, unknown> = cursor === undefined ? { limit: LIST_PAGE_LIMIT } : { limit: LIST_PAGE_LIMIT, cursor };
    const page = asStorePage(await invoke('quillo_notes_list', args));
    if (first) schemaVersion = page.schemaVersion;
    for (const note of page.notes) {
      // Stryker disable next-line ConditionalExpression: the store's list holds records only
      const id = isRecord(note) ? note.id : undefined;
      if (seen.has(id)) {
        repeated = true;
        continue;
      }
      seen.add(id);
      notes.push(take(note));
    }
    if (page.nextCursor === null || page.nextCursor === undefined) break;
    const next = String(page.nextCursor);
    if (page.notes.length === 0) throw new Error('The notes store answered an empty page with a further cursor');
    if (!cursorAdvances(cursor, next)) throw new Error(`The notes store answered a cursor that does not advance: ${next}`);
    cursor = next;
  }
  return { notes, schemaVersion, repeated };
}

// The store's answer to `quillo_notes_revision`: its revision, or why it cannot be read.
function readStoreState(value: unknown): { revision: string } | { problem: StoreProblem } {
  if (isRecord(value) && typeof value.revision === 'string') return { revision: value.revision };
  const unreadable = isRecord(value) && isRecord(value.unreadable) ? value.unreadable : {};
  const problem: StoreProblem = { reason: typeof unreadable.reason === 'string' ? unreadable.reason : 'The notes store did not say why' };
  if (typeof unreadable.file === 'string') problem.file = unreadable.file;
  if (typeof unreadable.line === 'number' && typeof unreadable.column === 'number') {
    problem.line = unreadable.line;
    problem.column = unreadable.column;
  }
  return { problem };
}

// Stryker disable next-line ArrowFunction: built at load, so reported survived; by hand, a replacer that gives nothing fails every load that compares a page note
const withoutHtml = (_key: string, value: unknown) => (isRecord(value) && 'html' in value ? { ...value, html: undefined } : value);

// Whether a store note holds what the page's copy holds, the rendered HTML aside (the page's
// normal form renders it from the Markdown whatever the store kept).
function sameContent(raw: unknown, note: Note): boolean {
  return canonicalJson(JSON.parse(JSON.stringify(raw, withoutHtml))) === canonicalJson(JSON.parse(JSON.stringify(note, withoutHtml)));
}

// Whether the store's copy holds the page's active version as the page has it (a save of it
// landed, and another writer added to the note since).
function holdsActiveVersion(stored: Note, note: Note): boolean {
  const active = note.versions.find((version) => version.id === note.activeVersionId);
  // Stryker disable next-line ConditionalExpression,BooleanLiteral: a note in normal form holds its active version
  if (!active) return false;
  return stored.versions.some((version) => version.id === active.id && version.markdown === active.markdown && version.title === active.title);
}

// A 53-bit hash of a text, for telling raw store notes apart without keeping their texts.
function textHash(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  // Stryker disable next-line EqualityOperator: a step past the end mixes in NaN, which XOR takes as 0: still a hash of the text
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ code, 2654435761);
    h2 = Math.imul(h2 ^ code, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  // Stryker disable next-line ArithmeticOperator: any mix of the two halves tells texts apart as well
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
}

// The list a page starts from, with the changes its last life kept unsaved.
export function loadStartingNotes(): { notes: Note[]; kept: KeptChanges | undefined } {
  const kept = loadKeptChanges();
  return { notes: withKeptNotes(loadLocalNotes(), kept), kept };
}

function firstById(notes: readonly Note[]): Map<string, Note> {
  const byId = new Map<string, Note>();
  for (const note of notes) if (!byId.has(note.id)) byId.set(note.id, note);
  return byId;
}

export class NotesSync {
  private current: Note[];
  private byId: { notes: Note[]; map: Map<string, Note> } | undefined;
  // Each note's updatedAt as the page last took it from the store: what its changes were made on.
  private base = new Map<string, number>();
  // Changed or created, and deleted, since the last save took them.
  private dirty = new Set<string>();
  private deleted = new Set<string>();
  // The editor was typed into and has not been asked for its Markdown since.
  private editorTyped = false;
  private sending: SentChanges | undefined;
  private firstUnsavedAt: number | undefined;
  private lastSaveMs = 0;
  private saveTimer: ReturnType<typeof setTimeout> | undefined;
  private chain: Promise<unknown> = Promise.resolve();
  // The store's revision the page's list reflects (its own changes aside).
  private knownRevision: string | undefined;
  // Counts the page's changes and its saves: a load that saw another count started before one
  // of them, and what it read may lack it.
  private epoch = 0;
  private problem: string | undefined;
  private loading = false;
  private loadAgain: LoadKind | undefined;
  private oldStoreWarned = false;
  private stopped = false;
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private unlisten: UnlistenFn | undefined;
  // Normal forms by id and hash of the store's raw note: normalising renders every version's
  // HTML, so an unchanged note is never normalised twice.
  private normalByRaw = new Map<string, Note>();
  private mirrorCache: { text: string | null; parents: Map<string, { parentId: unknown; updatedAt: unknown }> } | undefined;
  // Kept changes of the last page life waiting for the store's list: id → base (null: new).
  private replay: Map<string, number | null> | undefined;
  private mirrorTimer: ReturnType<typeof setTimeout> | undefined;
  private firstUnmirroredAt: number | undefined;
  private handOverTimer: ReturnType<typeof setTimeout> | undefined;
  private firstNotHandedOverAt: number | undefined;
  private shownSaveProblem: string | undefined;
  // The hand-over is asking the editor for its Markdown.
  private pulling = false;

  constructor(
    private readonly host: NotesSyncHost,
    initial: Note[],
    kept?: KeptChanges,
  ) {
    this.current = initial;
    for (const note of initial) if (!this.base.has(note.id)) this.base.set(note.id, note.updatedAt);
    // The last page life ended with changes not known to be saved: deletions go at once (the
    // store deletes a note only while it holds the copy deleted), changed notes once the store's
    // list shows which of them it lacks.
    if (!kept) return;
    const ids = new Set(initial.map((note) => note.id));
    for (const [id, base] of kept.deleted) {
      if (ids.has(id)) continue;
      this.base.set(id, base);
      this.deleted.add(id);
    }
    // Stryker disable next-line MethodExpression: a kept note missing from the list is passed over where the replay is read
    const changed = kept.changed.filter(({ note }) => ids.has(note.id));
    // Stryker disable next-line ConditionalExpression,EqualityOperator: an empty replay resolves to nothing and keeps nothing
    if (changed.length > 0) this.replay = new Map(changed.map(({ note, base }) => [note.id, base]));
  }

  // Of the kept changes, those the store lacks are saved with the bases they were made on; a
  // change that reached the store (its copy there, or built upon by another writer) is not, so
  // it never overwrites what came after it.
  private resolveReplay(store: readonly Note[]): void {
    const replay = this.replay;
    if (!replay) return;
    this.replay = undefined;
    const stored = firstById(store);
    const mine = this.currentById();
    for (const [id, base] of replay) {
      const note = mine.get(id);
      if (!note || this.dirty.has(id)) continue;
      const there = stored.get(id);
      if (there && there.updatedAt === note.updatedAt) continue;
      if (there && there.updatedAt !== base && holdsActiveVersion(there, note)) continue;
      if (base === null) this.base.delete(id);
      else this.base.set(id, base);
      this.dirty.add(id);
    }
    // Stryker disable next-line ConditionalExpression: a flush with nothing to save finds nothing and sends nothing
    if (this.dirty.size === 0) return;
    // Stryker disable next-line AssignmentOperator: the flush that follows takes the changes at once and resets the time
    this.firstUnsavedAt ??= Date.now();
    this.flushSave();
  }

  currentNotes(): Note[] {
    return this.current;
  }

  hasUnsavedChanges(): boolean {
    return this.dirty.size > 0 || this.deleted.size > 0 || this.editorTyped || this.sending !== undefined;
  }

  start(): void {
    if (this.hasUnsavedChanges()) this.flushSave();
    void this.chain.then(() => this.requestLoad('first'));
    listen('notes:store-changed', () => this.requestLoad('event')).then(
      (unlisten) => {
        if (this.stopped) unlisten();
        else this.unlisten = unlisten;
      },
      (error: unknown) => console.warn('Failed to listen for Quillo notes store changes:', error),
    );
    this.pollTimer = setInterval(() => this.requestLoad('poll'), POLL_INTERVAL_MS);
  }

  private currentById(): Map<string, Note> {
    // Stryker disable next-line ConditionalExpression: the map built again from the same list holds the same notes; keeping it only spares the work
    if (this.byId?.notes !== this.current) this.byId = { notes: this.current, map: firstById(this.current) };
    return this.byId.map;
  }

  // The editor's change report: cheap, at every typed change; its Markdown is asked for when
  // the save goes.
  noteTyped(): void {
    // Stryker disable next-line AssignmentOperator: the count is only compared for equality, and every other step adds one
    this.epoch += 1;
    this.editorTyped = true;
    this.firstUnsavedAt ??= Date.now();
    this.scheduleSave(true);
    this.scheduleHandOver();
  }

  // The page's one way to change its list (after repair). A derived change (the HTML rendered
  // for a version) is saved with the next save and starts none of its own while one waits.
  commitLocalChange(next: Note[], derived = false): void {
    this.epoch += 1;
    const before = this.currentById();
    this.current = next;
    const now = this.currentById();
    for (const [id, note] of now) if (before.get(id) !== note) this.dirty.add(id);
    for (const id of before.keys()) {
      if (now.has(id)) continue;
      this.dirty.delete(id);
      if (this.base.has(id)) this.deleted.add(id);
    }
    this.firstUnsavedAt ??= Date.now();
    this.scheduleSave(!derived && !this.pulling);
    this.scheduleMirror();
    this.scheduleHandOver();
  }

  private scheduleHandOver(): void {
    if (this.stopped) return;
    const now = Date.now();
    this.firstNotHandedOverAt ??= now;
    clearTimeout(this.handOverTimer);
    const due = Math.min(now + HAND_OVER_DELAY_MS, this.firstNotHandedOverAt + HAND_OVER_AT_LATEST_MS);
    this.handOverTimer = setTimeout(() => this.handOver(), Math.max(0, due - now));
  }

  // Gives the program every change not known to be in the store, as it stands now; the changes
  // stay the page's to save.
  private handOver(): void {
    if (this.editorTyped) {
      // The editor's Markdown is the change it reported: the save keeps its time.
      this.pulling = true;
      try {
        this.host.flushEdits?.();
      } finally {
        this.pulling = false;
      }
      // Stryker disable next-line BooleanLiteral: the save the report scheduled pulls again and clears it within the burst
      this.editorTyped = false;
    }
    // The editor's report above asked for another hand-over, which would carry nothing new.
    clearTimeout(this.handOverTimer);
    this.handOverTimer = undefined;
    this.firstNotHandedOverAt = undefined;
    const byId = this.currentById();
    const notes: Note[] = [];
    // Stryker disable next-line ArrayDeclaration: an id the list does not hold is passed over below
    const ids = new Set([...this.dirty, ...(this.sending?.notes.keys() ?? [])]);
    for (const id of ids) {
      const note = byId.get(id);
      if (note) notes.push(note);
    }
    // Stryker disable next-line MethodExpression: a deleted note never comes back into the page's list under its id (an import gives new ids)
    const deleted = [...new Set([...this.deleted, ...(this.sending?.deleted ?? [])])].filter((id) => !byId.has(id));
    if (notes.length === 0 && deleted.length === 0) return;
    // The program may write these copies before the page's save: the kept record is never older
    // than they are, or the next start would take the store's copy for another writer's and put
    // the kept, older one over it.
    this.keepUnsaved({ notes: new Map(notes.map((note) => [note.id, note])), deleted: new Set(deleted) });
    // Without the HTML: the program writes what it holds only until the page's own save, which
    // carries it, and a long note's rendering would double what every burst of keys sends.
    const handed = notes.map(withoutRenderings);
    void invoke('quillo_notes_keep', { notes: handed, base: this.basesOf([...notes.map((note) => note.id), ...deleted]), deleted }).catch(
      (error: unknown) => console.warn('Failed to hand Quillo notes changes over:', error),
    );
  }

  private basesOf(ids: Iterable<string>): { id: string; updatedAt: number }[] {
    const base: { id: string; updatedAt: number }[] = [];
    for (const id of ids) {
      const updatedAt = this.base.get(id);
      if (updatedAt !== undefined) base.push({ id, updatedAt });
    }
    return base;
  }

  private scheduleMirror(): void {
    if (this.stopped) return;
    const now = Date.now();
    this.firstUnmirroredAt ??= now;
    clearTimeout(this.mirrorTimer);
    const due = Math.min(now + MIRROR_DELAY_MS, this.firstUnmirroredAt + MIRROR_AT_LATEST_MS);
    this.mirrorTimer = setTimeout(() => this.writeMirror(), Math.max(0, due - now));
  }

  private writeMirror(): void {
    clearTimeout(this.mirrorTimer);
    this.mirrorTimer = undefined;
    this.firstUnmirroredAt = undefined;
    saveLocalNotes(this.current);
  }

  private scheduleSave(restart: boolean): void {
    if (!restart && this.saveTimer !== undefined) return;
    const now = Date.now();
    const wait = Math.min(SAVE_AT_LATEST_MS, Math.max(SAVE_SOONEST_MS, this.lastSaveMs * SAVE_WAIT_PER_SAVE_TIME));
    const due = Math.min(now + SAVE_DELAY_MS, (this.firstUnsavedAt ?? now) + wait);
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => this.flushSave(), Math.max(0, due - now));
  }

  // Sends what the page changed, after the save under way, if any.
  flushSave(): void {
    clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    this.chain = this.chain.then(
      () => this.sendChanges(),
      () => this.sendChanges(),
    );
  }

  // The page is going: its changes leave at once, not behind a save still under way (the
  // native side runs commands in order, and the save merges, so nothing is lost by that).
  stop(): void {
    if (this.stopped) return;
    this.host.flushEdits?.();
    // Stryker disable next-line BooleanLiteral: once stopped, every step returns before it reads the flag
    this.editorTyped = false;
    clearTimeout(this.saveTimer);
    clearTimeout(this.handOverTimer);
    const changes = this.takeChanges();
    if (changes) {
      this.keepUnsaved(changes);
      void this.invokeSave(changes).catch(() => {});
    }
    // Stryker disable next-line ConditionalExpression: with no write waiting the mirror already holds the list
    if (this.mirrorTimer !== undefined) this.writeMirror();
    this.stopped = true;
    clearInterval(this.pollTimer);
    this.unlisten?.();
  }

  // Takes the changes made since the last save; none when there are none.
  private takeChanges(): SentChanges | undefined {
    const notes = new Map<string, Note>();
    // Stryker disable next-line ConditionalExpression,EqualityOperator: a shortcut: with nothing dirty the loop takes nothing
    if (this.dirty.size > 0) {
      for (const note of this.current) if (this.dirty.has(note.id) && !notes.has(note.id)) notes.set(note.id, note);
    }
    const deleted = new Set(this.deleted);
    this.dirty.clear();
    this.deleted.clear();
    this.firstUnsavedAt = undefined;
    return notes.size > 0 || deleted.size > 0 ? { notes, deleted } : undefined;
  }

  private invokeSave(changes: SentChanges): Promise<unknown> {
    const base = this.basesOf([...changes.notes.keys(), ...changes.deleted]);
    return invoke('quillo_notes_save_all', { notes: [...changes.notes.values()], base, deleted: [...changes.deleted] });
  }

  // Keeps the changes on their way (and those of the last page life not yet resolved) until the
  // store has them.
  private keepUnsaved(changes: SentChanges): void {
    const byId = this.currentById();
    const changed: KeptChanges['changed'] = [];
    for (const [id, base] of this.replay ?? []) {
      const note = byId.get(id);
      if (note && !changes.notes.has(id)) changed.push({ note, base });
    }
    for (const [id, note] of changes.notes) changed.push({ note, base: this.base.get(id) ?? null });
    const deleted: [string, number][] = [];
    for (const id of changes.deleted) {
      const updatedAt = this.base.get(id);
      if (updatedAt !== undefined) deleted.push([id, updatedAt]);
    }
    saveKeptChanges({ changed, deleted });
  }

  // After a save: nothing is kept but the last page life's changes still to resolve.
  private keepOnlyReplay(): void {
    // Stryker disable next-line ConditionalExpression: keeping nothing removes the record, as the other branch does
    if (this.replay) this.keepUnsaved({ notes: new Map(), deleted: new Set() });
    else clearKeptChanges();
  }

  private async sendChanges(): Promise<void> {
    if (this.stopped) return;
    this.host.flushEdits?.();
    this.editorTyped = false;
    const changes = this.takeChanges();
    // The editor's report above scheduled a save that would find nothing.
    clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    if (!changes) return;
    this.keepUnsaved(changes);
    this.sending = changes;
    const started = Date.now();
    let answer: unknown;
    try {
      answer = await this.invokeSave(changes);
    } catch (error) {
      this.sending = undefined;
      // Stryker disable next-line BooleanLiteral,ConditionalExpression: after stop a retry never runs (sendChanges returns at once) and the window is gone
      if (!this.stopped) this.saveFailed(changes, error);
      return;
    }
    this.sending = undefined;
    const unsaved = saveProblemOf(answer);
    if (unsaved) {
      // Stryker disable next-line ConditionalExpression: after stop a retry never runs (sendChanges returns at once) and the window is gone
      if (!this.stopped) {
        this.showSaveProblem(unsaved);
        this.saveFailed(changes, `${unsaved.file}: ${unsaved.reason}`);
      }
      return;
    }
    this.showSaveProblem(null);
    this.epoch += 1;
    this.lastSaveMs = Date.now() - started;
    if (!this.stopped) this.saveSucceeded(changes, answer);
  }

  // The changes are the page's to save again, every second while no newer change is waiting.
  private saveFailed(changes: SentChanges, error: unknown): void {
    console.warn('Failed to save Quillo notes to shared store:', error);
    const now = this.currentById();
    // Stryker disable next-line ConditionalExpression: a note gone from the list is never sent: a save takes only the list's notes
    for (const id of changes.notes.keys()) if (now.has(id)) this.dirty.add(id);
    // Stryker disable next-line BooleanLiteral,ConditionalExpression: a deleted note never comes back into the page's list under its id
    for (const id of changes.deleted) if (!now.has(id)) this.deleted.add(id);
    this.firstUnsavedAt ??= Date.now();
    // Stryker disable next-line ConditionalExpression: the waiting save's timer still fires; the retry's flush then finds nothing
    if (this.saveTimer === undefined) this.saveTimer = setTimeout(() => this.flushSave(), RETRY_DELAY_MS);
  }

  private saveSucceeded(changes: SentChanges, answer: unknown): void {
    const merged = new Map<string, unknown>();
    if (isRecord(answer) && Array.isArray(answer.merged)) {
      for (const raw of answer.merged) if (isRecord(raw) && typeof raw.id === 'string') merged.set(raw.id, raw);
    }
    const now = this.currentById();
    const adopted = new Map<string, Note>();
    for (const [id, sent] of changes.notes) {
      const raw = merged.get(id);
      const held = now.get(id);
      if (raw === undefined) {
        this.base.set(id, sent.updatedAt);
      } else if (held === sent) {
        // The store added what another writer made (versions, folder, tags): the page takes it.
        const note = normalizeNote(raw);
        adopted.set(id, note);
        this.base.set(id, note.updatedAt);
      }
      // (A note changed again meanwhile keeps its old base, so its next save merges again.)
      if (held === undefined && this.base.has(id)) {
        // Deleted while its save was under way: the deletion goes with the next save.
        this.deleted.add(id);
        // Stryker disable next-line AssignmentOperator: the deletion goes with the next save either way; only its timer's start differs
        this.firstUnsavedAt ??= Date.now();
        // Stryker disable next-line BooleanLiteral: the deletion goes with the next save either way; only its timer's start differs
        this.scheduleSave(true);
      }
    }
    // Stryker disable next-line BooleanLiteral,ConditionalExpression: a deleted id never comes back to the page, so its base is not read again
    for (const id of changes.deleted) if (!this.deleted.has(id)) this.base.delete(id);
    if (isRecord(answer) && typeof answer.revision === 'string' && answer.before === this.knownRevision && this.knownRevision !== undefined) {
      this.knownRevision = answer.revision;
    }
    this.keepOnlyReplay();
    if (adopted.size > 0) {
      this.current = repairNoteTree(this.current.map((note) => adopted.get(note.id) ?? note));
      this.host.notesReplaced(this.current);
      this.scheduleMirror();
    }
  }

  requestLoad(kind: LoadKind): void {
    if (this.stopped) return;
    if (this.loading) {
      // One more load after this one: the first load's kind before an event's before a poll's.
      const rank = { first: 2, event: 1, poll: 0 };
      // Stryker disable next-line EqualityOperator: a kind of the same rank is the same kind
      if (this.loadAgain === undefined || rank[kind] > rank[this.loadAgain]) this.loadAgain = kind;
      return;
    }
    this.loading = true;
    void this.load(kind).finally(() => {
      this.loading = false;
      const again = this.loadAgain;
      this.loadAgain = undefined;
      if (again) this.requestLoad(again);
    });
  }

  // One load: the store's revision first, and the list only when it changed and the page could
  // take it (no unsaved change, and after the first load no editor with the focus).
  private async load(kind: LoadKind): Promise<void> {
    const epoch = this.epoch;
    let revision: string | undefined;
    try {
      const state = readStoreState(await invoke('quillo_notes_revision'));
      if ('problem' in state) {
        this.showProblem(state.problem);
        return;
      }
      revision = state.revision;
      this.showProblem(null);
    } catch (error) {
      // Without its revision the store is asked for its list, as every load once did.
      console.warn('Failed to read the Quillo notes store revision:', error);
    }
    if (this.stopped) return;
    if (kind !== 'first') {
      if (revision !== undefined && revision === this.knownRevision) return;
      if (this.hasUnsavedChanges() || this.host.editorHasFocus()) return;
    }
    const answer = await this.loadSharedNotes(revision);
    if (!answer) return;
    this.resolveReplay(answer.notes);
    this.applyStoreNotes(answer, kind, epoch);
  }

  private showSaveProblem(problem: SaveProblem | null): void {
    const text = problem === null ? undefined : JSON.stringify(problem);
    if (text === this.shownSaveProblem) return;
    this.shownSaveProblem = text;
    this.host.saveProblem?.(problem);
  }

  private showProblem(problem: StoreProblem | null): void {
    const text = problem === null ? undefined : JSON.stringify(problem);
    if (text === this.problem) return;
    this.problem = text;
    if (problem) console.warn('Falling back to local Quillo notes storage:', problem.reason);
    this.host.storeProblem?.(problem);
  }

  // The store's list in normal form, its notes normalised as their pages come in.
  private async fetchStoreNotes(): Promise<{ notes: Note[]; schemaVersion: unknown; repeated: boolean; byRaw: Map<string, Note> }> {
    const byRaw = new Map<string, Note>();
    const fetched = await fetchStorePages((record) => {
      // Stryker disable next-line ConditionalExpression,StringLiteral: the store's list holds records only
      const id = isRecord(record) ? String(record.id) : '';
      const key = `${id}\u0000${textHash(JSON.stringify(record))}`;
      let note = byRaw.get(key) ?? this.normalByRaw.get(key);
      if (!note) {
        const page = this.currentById().get(id);
        note = page && sameContent(record, page) ? page : normalizeNote(record);
      }
      byRaw.set(key, note);
      return note;
    });
    return { ...fetched, byRaw };
  }

  // The mirror's parent links, read without normalising its notes.
  private mirrorParents(): Map<string, { parentId: unknown; updatedAt: unknown }> {
    const text = readMirrorText();
    if (this.mirrorCache?.text === text) return this.mirrorCache.parents;
    const parents = new Map<string, { parentId: unknown; updatedAt: unknown }>();
    try {
      // Stryker disable next-line ArrayDeclaration: a list of no records gives no links either
      const parsed: unknown = text ? JSON.parse(text) : [];
      // Stryker disable next-line ConditionalExpression: a parsed mirror that is no list gives no records, or throws in the loop, which the catch takes as no links
      if (Array.isArray(parsed)) {
        for (const note of parsed) {
          if (isRecord(note) && typeof note.id === 'string' && !parents.has(note.id)) parents.set(note.id, { parentId: note.parentId, updatedAt: note.updatedAt });
        }
      }
    } catch {
      // a damaged mirror has no links to give
    }
    this.mirrorCache = { text, parents };
    return parents;
  }

  // Parent links the store lost but the mirror still has, for notes the store holds as the
  // mirror does: a store copy with another updatedAt was changed since (an MCP move to the top
  // level among them) and keeps what the store says.
  private restoreMirrorParents(storeNotes: Note[]): { notes: Note[]; restored: string[] } {
    const parents = this.mirrorParents();
    const ids = new Set(storeNotes.map((note) => note.id));
    // Stryker disable next-line ArrayDeclaration: a name no note has is filtered out below, and repairing the repaired list keeps its notes as they are
    const restored: string[] = [];
    const notes = storeNotes.map((note) => {
      if (note.parentId !== undefined) return note;
      const kept = parents.get(note.id);
      if (!kept || typeof kept.parentId !== 'string' || !ids.has(kept.parentId) || kept.updatedAt !== note.updatedAt) return note;
      restored.push(note.id);
      return { ...note, parentId: kept.parentId };
    });
    // Stryker disable next-line ConditionalExpression: a list with no link restored comes out of the repair as it went in
    if (restored.length === 0) return { notes: storeNotes, restored };
    const repaired = repairNoteTree(notes);
    const linked = new Set(restored);
    return { notes: repaired, restored: repaired.filter((note) => linked.has(note.id) && note.parentId !== undefined).map((note) => note.id) };
  }

  // A load's own write (restored links, or the mirror into an empty store): the merged save of
  // those notes, in the chain with the page's saves.
  private writeFromLoad(notes: readonly Note[], base: ReadonlyMap<string, number>): Promise<unknown> {
    const write = () =>
      invoke('quillo_notes_save_all', {
        notes,
        base: notes.flatMap((note) => (base.has(note.id) ? [{ id: note.id, updatedAt: base.get(note.id) }] : [])),
        deleted: [],
      });
    const written = this.chain.then(write, write);
    this.chain = written.catch(() => {});
    return written;
  }

  // The list a load offers, or none when the store could not be read (the page then goes on
  // with the list it holds).
  async loadSharedNotes(revision?: string): Promise<StoreAnswer | undefined> {
    try {
      let fetched = await this.fetchStoreNotes();
      for (let attempt = 1; fetched.repeated && attempt < REPEATED_LOAD_ATTEMPTS; attempt += 1) fetched = await this.fetchStoreNotes();
      this.normalByRaw = fetched.byRaw;
      const store = repairNoteTree(fetched.notes);
      const schema = typeof fetched.schemaVersion === 'number' ? fetched.schemaVersion : undefined;
      const keepsParents = schema !== undefined && schema >= NOTES_SCHEMA_VERSION;
      if (!keepsParents && !this.oldStoreWarned) {
        this.oldStoreWarned = true;
        console.warn('The running Quillo backend predates subnotes; preserving hierarchy locally until it is restarted.');
      }
      const { notes, restored } = this.restoreMirrorParents(store);
      if (keepsParents && restored.length > 0) {
        const linked = new Set(restored);
        await this.writeFromLoad(
          notes.filter((note) => linked.has(note.id)),
          new Map(store.map((note) => [note.id, note.updatedAt])),
        );
        // The list is the store's after that write; its revision is the next poll's to learn.
        return { notes, revision: undefined };
      }
      if (notes.length === 0) {
        const mirror = loadLocalNotes();
        if (mirror.length > 0) {
          await this.writeFromLoad(mirror, new Map());
          return { notes: mirror, revision: undefined };
        }
      }
      return { notes, revision };
    } catch (error) {
      console.warn('Falling back to local Quillo notes storage:', error);
      return undefined;
    }
  }

  // `epoch`: the count of changes and saves when the load began; a load older than the last of
  // them is dropped, its list may lack what they did.
  private applyStoreNotes(answer: StoreAnswer, kind: LoadKind, epoch: number): void {
    try {
      if (this.stopped) return;
      // A focused editor keeps any load out below; its typing need not be asked for for that.
      // Stryker disable next-line ConditionalExpression,BooleanLiteral,BlockStatement: typing not yet asked for keeps the list out as the change it gives does, and the hand-over asks for it within 40 ms
      if (!this.host.editorHasFocus()) {
        this.host.flushEdits?.();
        this.editorTyped = false;
      }
      const first = kind === 'first';
      if (this.hasUnsavedChanges() || epoch !== this.epoch) return;
      if (!first && this.host.editorHasFocus()) return;
      this.knownRevision = answer.revision;
      if (answer.notes.length === this.current.length && answer.notes.every((note, index) => note === this.current[index])) return;
      this.current = answer.notes;
      this.base = new Map();
      for (const note of answer.notes) if (!this.base.has(note.id)) this.base.set(note.id, note.updatedAt);
      // The mirror follows only a list the page takes, so it never loses unsaved edits.
      // Stryker disable next-line ConditionalExpression,EqualityOperator: an empty list is taken only while the mirror holds no note the page can read
      if (answer.notes.length > 0) this.writeMirror();
      clearKeptChanges();
      this.host.notesReplaced(answer.notes);
    } catch (error) {
      console.error(APPLY_FAILURE[kind], error);
    }
  }
}

