// Keeps the notes window's list and the store (notes.json) in step. The bookkeeping lives here,
// outside React: the window hands every change of its list to `commitLocalChange` and is told
// through its host when a loaded list replaces its own.
//
// Every write is the store's merged save: besides the list it carries the base (id and
// updatedAt of each note of the list last taken from the store) and the ids the page created or
// changed since, so notes that the MCP host, the sidecar or the notes commands wrote meanwhile
// are kept rather than reverted.
import { invoke, listen, type UnlistenFn } from '../../shared/bridge';
import { canonicalJson } from '../../shared/settings/json';
import { LOCAL_NOTES_KEY, loadLocalNotes, normalizeNote, repairNoteTree, saveLocalNotes, type Note } from '../model';

export const NOTES_SCHEMA_VERSION = 2;
export const SAVE_DELAY_MS = 350;
export const RETRY_DELAY_MS = 1000;
export const POLL_INTERVAL_MS = 2500;
export const LIST_PAGE_LIMIT = 1000;
// Beside the mirror: the base and the changed ids, so a start after a quit or crash within the
// save delay merges the mirror's unsaved list instead of replacing it.
export const SYNC_STATE_KEY = 'quillo-notes-v2-sync';
// A write between two list calls can move notes across a page boundary; a load that saw an id
// twice is made again, this many times at most, and then keeps the first copy of each id.
const REPEATED_LOAD_ATTEMPTS = 3;

export type LoadKind = 'first' | 'event' | 'poll';

const APPLY_FAILURE: Record<LoadKind | 'save', string> = {
  first: 'Failed to load Quillo notes shared store:',
  event: 'Failed to refresh Quillo notes shared store:',
  poll: 'Failed to poll Quillo notes shared store:',
  save: 'Failed to refresh Quillo notes shared store:',
};

export interface NotesSyncHost {
  // Draws a list that replaced the page's own; the host keeps or moves the active note.
  notesReplaced(notes: Note[]): void;
  editorHasFocus(): boolean;
  // Puts typing the editor has not reported yet into the list, before the list is read.
  flushEdits?(): void;
}

interface BaseEntry {
  id: string;
  updatedAt: number;
}

interface StoreAnswer {
  notes: Note[];
  snapshot: string;
}

interface PendingSave {
  notes: Note[];
  revision: number;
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
  if (previous === undefined) return true;
  if (next === previous) return false;
  const [from, to] = [Number(previous), Number(next)];
  return Number.isNaN(from) || Number.isNaN(to) || to > from;
}

// The store's whole list, following nextCursor; each id once, first copy kept.
async function fetchStorePages(): Promise<{ raw: unknown[]; schemaVersion: unknown; repeated: boolean }> {
  const raw: unknown[] = [];
  const seen = new Set<unknown>();
  let repeated = false;
  let schemaVersion: unknown;
  let cursor: string | undefined;
  for (let first = true; ; first = false) {
    const args: Record<string, unknown> = cursor === undefined ? { limit: LIST_PAGE_LIMIT } : { limit: LIST_PAGE_LIMIT, cursor };
    const page = asStorePage(await invoke('quillo_notes_list', args));
    if (first) schemaVersion = page.schemaVersion;
    for (const note of page.notes) {
      const id = isRecord(note) ? note.id : undefined;
      if (seen.has(id)) {
        repeated = true;
        continue;
      }
      seen.add(id);
      raw.push(note);
    }
    if (page.nextCursor === null || page.nextCursor === undefined) break;
    const next = String(page.nextCursor);
    if (page.notes.length === 0) throw new Error('The notes store answered an empty page with a further cursor');
    if (!cursorAdvances(cursor, next)) throw new Error(`The notes store answered a cursor that does not advance: ${next}`);
    cursor = next;
  }
  return { raw, schemaVersion, repeated };
}

// Whether the store wrote the page's list as it was sent, with nothing of another writer in it:
// then the page holds it already, and normalising the answer would only cost time.
function writtenAsSent(written: readonly unknown[], sent: readonly Note[]): boolean {
  if (written.length !== sent.length) return false;
  return written.every((record, index) => {
    const note = sent[index];
    if (!isRecord(record) || record.id !== note.id || record.updatedAt !== note.updatedAt) return false;
    return (Array.isArray(record.versions) ? record.versions.length : 0) === note.versions.length;
  });
}

function loadSyncState(): { base: Map<string, number>; changed: Set<string> } | undefined {
  try {
    const text = window.localStorage.getItem(SYNC_STATE_KEY);
    if (!text) return undefined;
    const parsed: unknown = JSON.parse(text);
    if (!isRecord(parsed) || !Array.isArray(parsed.base) || !Array.isArray(parsed.changed)) return undefined;
    const base = new Map<string, number>();
    for (const entry of parsed.base) {
      if (Array.isArray(entry) && typeof entry[0] === 'string' && typeof entry[1] === 'number') base.set(entry[0], entry[1]);
    }
    return { base, changed: new Set(parsed.changed.filter((id): id is string => typeof id === 'string')) };
  } catch {
    return undefined;
  }
}

export class NotesSync {
  private current: Note[];
  // Each list the page holds has a revision; the saved one is the last the store took. The
  // list's JSON text is made only when a load compares with it (at 1,000 notes it is megabytes:
  // made on every key typed into a title, it stalled the page).
  private localRevision = 0;
  private savedRevision = 0;
  private localKnown = false;
  private localText: { notes: Note[]; text: string } | undefined;
  private base = new Map<string, number>();
  private changed = new Set<string>();
  private pending: PendingSave | undefined;
  private saveTimer: ReturnType<typeof setTimeout> | undefined;
  private chain: Promise<unknown> = Promise.resolve();
  private loading = false;
  private loadAgain: LoadKind | undefined;
  private oldStoreWarned = false;
  private stopped = false;
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private unlisten: UnlistenFn | undefined;
  // Normal forms by the raw JSON text of each store note: normalising renders every version's
  // HTML, so an unchanged note is never normalised twice, and an unchanged answer not at all.
  private normalByRaw = new Map<string, Note>();
  private lastRawText: string | undefined;
  private lastAnswer: StoreAnswer | undefined;
  private mirrorCache: { text: string | null; parents: Map<string, { parentId: unknown; updatedAt: unknown }> } | undefined;

  constructor(
    private readonly host: NotesSyncHost,
    initial: Note[],
  ) {
    this.current = initial;
    const kept = loadSyncState();
    if (kept && kept.changed.size > 0) {
      // The last page life ended with unsaved changes: they are the mirror's list, written with
      // the base they were made on before any load may replace them.
      this.base = kept.base;
      this.changed = kept.changed;
      this.localKnown = true;
      this.localRevision += 1;
      this.scheduleSave(initial, this.localRevision);
    }
  }

  currentNotes(): Note[] {
    return this.current;
  }

  hasUnsavedChanges(): boolean {
    return this.localRevision !== this.savedRevision;
  }

  private localSnapshot(): string | undefined {
    if (!this.localKnown) return undefined;
    if (this.localText?.notes !== this.current) this.localText = { notes: this.current, text: JSON.stringify(this.current) };
    return this.localText.text;
  }

  start(): void {
    this.requestLoad('first');
    listen('notes:store-changed', () => this.requestLoad('event')).then(
      (unlisten) => {
        if (this.stopped) unlisten();
        else this.unlisten = unlisten;
      },
      (error: unknown) => console.warn('Failed to listen for Quillo notes store changes:', error),
    );
    this.pollTimer = setInterval(() => this.requestLoad('poll'), POLL_INTERVAL_MS);
  }

  // The page's one way to change its list (after repair): revision, mirror, save.
  commitLocalChange(next: Note[]): void {
    const before = new Map<string, Note>();
    for (const note of this.current) if (!before.has(note.id)) before.set(note.id, note);
    for (const note of next) if (before.get(note.id) !== note) this.changed.add(note.id);
    this.current = next;
    this.localKnown = true;
    this.localRevision += 1;
    saveLocalNotes(next);
    this.saveSyncState();
    this.scheduleSave(next, this.localRevision);
  }

  scheduleSave(notes: Note[], revision: number): void {
    this.pending = { notes, revision };
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => this.flushSave(), SAVE_DELAY_MS);
  }

  flushSave(): void {
    clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    const save = this.pending;
    if (!save) return;
    this.pending = undefined;
    this.chain = this.chain.then(() => this.writePending(save), () => this.writePending(save));
  }

  // The page is going: the pending save leaves at once, not behind a write still under way (the
  // native side runs commands in order, and the save merges, so nothing is lost by that).
  stop(): void {
    if (this.stopped) return;
    this.host.flushEdits?.();
    clearTimeout(this.saveTimer);
    const save = this.pending;
    this.pending = undefined;
    if (save) void this.invokeSave(save.notes).catch(() => {});
    this.stopped = true;
    clearInterval(this.pollTimer);
    this.unlisten?.();
  }

  requestLoad(kind: LoadKind): void {
    if (this.stopped) return;
    if (this.loading) {
      if (this.loadAgain === undefined || kind === 'event') this.loadAgain = kind;
      return;
    }
    this.loading = true;
    void this.loadSharedNotes()
      .then((answer) => {
        if (!this.stopped) this.applyStoreNotes(answer, kind);
      })
      .finally(() => {
        this.loading = false;
        const again = this.loadAgain;
        this.loadAgain = undefined;
        if (again) this.requestLoad(again);
      });
  }

  private baseEntries(): BaseEntry[] {
    return [...this.base].map(([id, updatedAt]) => ({ id, updatedAt }));
  }

  private invokeSave(notes: Note[], base: BaseEntry[] = this.baseEntries(), changed: string[] = [...this.changed]): Promise<unknown> {
    return invoke('quillo_notes_save_all', { notes, base, changed });
  }

  private saveSyncState(): void {
    try {
      window.localStorage.setItem(SYNC_STATE_KEY, JSON.stringify({ base: [...this.base], changed: [...this.changed] }));
    } catch {
      // As with the mirror: the page goes on with its bookkeeping in memory.
    }
  }

  private async writePending(save: PendingSave): Promise<void> {
    const sentById = new Map<string, Note>();
    for (const note of save.notes) if (!sentById.has(note.id)) sentById.set(note.id, note);
    const sentBase = this.baseEntries();
    let written: unknown;
    try {
      written = await this.invokeSave(save.notes, sentBase);
    } catch (error) {
      console.warn('Failed to save Quillo notes to shared store:', error);
      if (this.localRevision === save.revision && !this.stopped) {
        this.pending = { notes: this.current, revision: save.revision };
        this.saveTimer = setTimeout(() => this.flushSave(), RETRY_DELAY_MS);
      }
      return;
    }
    if (this.stopped) return;
    this.adoptWrittenBase(written, sentById, sentBase);
    this.rememberWrittenAsNormal(written, sentById);
    if (this.localRevision === save.revision) this.savedRevision = save.revision;
    this.saveSyncState();
    if (Array.isArray(written) && !writtenAsSent(written, save.notes)) this.applyStoreNotes(this.normalizeStoreNotes(written), 'save');
  }

  // After a write, each note written as the page sent it has that copy as its base; a note the
  // page changed since the write stays changed. Notes the merge took from the store keep their
  // old base until the page takes them (so a later change still merges the store's versions).
  private adoptWrittenBase(written: unknown, sentById: Map<string, Note>, sentBase: BaseEntry[]): void {
    if (!Array.isArray(written)) return;
    const writtenIds = new Set<unknown>();
    for (const record of written) {
      if (!isRecord(record) || typeof record.id !== 'string') continue;
      writtenIds.add(record.id);
      const sent = sentById.get(record.id);
      const versions = Array.isArray(record.versions) ? record.versions.length : 0;
      if (sent && sent.updatedAt === record.updatedAt && sent.versions.length === versions) {
        this.base.set(record.id, Number(record.updatedAt));
      }
    }
    for (const { id } of sentBase) if (!writtenIds.has(id)) this.base.delete(id);
    const now = new Map<string, Note>();
    for (const note of this.current) if (!now.has(note.id)) now.set(note.id, note);
    for (const [id, sent] of sentById) if (this.changed.has(id) && now.get(id) === sent && writtenIds.has(id)) this.changed.delete(id);
  }

  // A note the store wrote exactly as the page sent it is its own normal form: the next load
  // then takes the page's copy instead of rendering every version of it again.
  private rememberWrittenAsNormal(written: unknown, sentById: Map<string, Note>): void {
    if (!Array.isArray(written)) return;
    for (const record of written) {
      const sent = isRecord(record) && typeof record.id === 'string' ? sentById.get(record.id) : undefined;
      if (!sent) continue;
      const text = JSON.stringify(record);
      if (!this.normalByRaw.has(text) && canonicalJson(record) === canonicalJson(sent)) this.normalByRaw.set(text, sent);
    }
  }

  private normalizeStoreNotes(raw: readonly unknown[]): StoreAnswer {
    const texts = raw.map((note) => JSON.stringify(note));
    const rawText = texts.join(',');
    if (rawText === this.lastRawText && this.lastAnswer) return this.lastAnswer;
    const byRaw = new Map<string, Note>();
    const notes = repairNoteTree(
      texts.map((text, index) => {
        const note = byRaw.get(text) ?? this.normalByRaw.get(text) ?? normalizeNote(raw[index]);
        byRaw.set(text, note);
        return note;
      }),
    );
    this.normalByRaw = byRaw;
    this.lastRawText = rawText;
    this.lastAnswer = { notes, snapshot: JSON.stringify(notes) };
    return this.lastAnswer;
  }

  // The mirror's parent links, read without normalising its notes.
  private mirrorParents(): Map<string, { parentId: unknown; updatedAt: unknown }> {
    let text: string | null = null;
    try {
      text = window.localStorage.getItem(LOCAL_NOTES_KEY);
    } catch {
      // unreadable storage reads as an empty mirror
    }
    if (this.mirrorCache?.text === text) return this.mirrorCache.parents;
    const parents = new Map<string, { parentId: unknown; updatedAt: unknown }>();
    try {
      const parsed: unknown = text ? JSON.parse(text) : [];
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
    const restored: string[] = [];
    const notes = storeNotes.map((note) => {
      if (note.parentId !== undefined) return note;
      const kept = parents.get(note.id);
      if (!kept || typeof kept.parentId !== 'string' || !ids.has(kept.parentId) || kept.updatedAt !== note.updatedAt) return note;
      restored.push(note.id);
      return { ...note, parentId: kept.parentId };
    });
    if (restored.length === 0) return { notes: storeNotes, restored };
    const repaired = repairNoteTree(notes);
    const linked = new Set(restored);
    return { notes: repaired, restored: repaired.filter((note) => linked.has(note.id) && note.parentId !== undefined).map((note) => note.id) };
  }

  // A load's own write: the merged save, in the chain with the page's writes.
  private writeFromLoad(notes: Note[], base: BaseEntry[], changed: string[]): Promise<StoreAnswer> {
    const write = this.chain.then(
      () => this.invokeSave(notes, base, changed),
      () => this.invokeSave(notes, base, changed),
    );
    this.chain = write.catch(() => {});
    return write.then((written) => {
      if (!Array.isArray(written)) return { notes, snapshot: JSON.stringify(notes) };
      return this.normalizeStoreNotes(written);
    });
  }

  async loadSharedNotes(): Promise<StoreAnswer> {
    try {
      let fetched = await fetchStorePages();
      for (let attempt = 1; fetched.repeated && attempt < REPEATED_LOAD_ATTEMPTS; attempt += 1) fetched = await fetchStorePages();
      const store = this.normalizeStoreNotes(fetched.raw);
      const storeBase = store.notes.map((note) => ({ id: note.id, updatedAt: note.updatedAt }));
      const { notes, restored } = this.restoreMirrorParents(store.notes);
      const schema = typeof fetched.schemaVersion === 'number' ? fetched.schemaVersion : undefined;
      const keepsParents = schema !== undefined && schema >= NOTES_SCHEMA_VERSION;
      if (!keepsParents && !this.oldStoreWarned) {
        this.oldStoreWarned = true;
        console.warn('The running Quillo backend predates subnotes; preserving hierarchy locally until it is restarted.');
      }
      let answer: StoreAnswer = notes === store.notes ? store : { notes, snapshot: JSON.stringify(notes) };
      if (keepsParents && restored.length > 0) answer = await this.writeFromLoad(notes, storeBase, restored);
      if (answer.notes.length === 0) {
        const mirror = loadLocalNotes();
        if (mirror.length > 0) return await this.writeFromLoad(mirror, [], mirror.map((note) => note.id));
      }
      return answer;
    } catch (error) {
      console.warn('Falling back to local Quillo notes storage:', error);
      const mirror = loadLocalNotes();
      return { notes: mirror, snapshot: JSON.stringify(mirror) };
    }
  }

  applyStoreNotes(answer: StoreAnswer, kind: LoadKind | 'save'): boolean {
    try {
      if (this.stopped) return false;
      // A focused editor keeps any load out below; its typing need not be reported for that.
      if (!this.host.editorHasFocus()) this.host.flushEdits?.();
      const first = kind === 'first';
      if (this.hasUnsavedChanges()) return false;
      if (!first && this.host.editorHasFocus()) return false;
      if (!first && answer.snapshot === this.localSnapshot()) return false;
      this.localKnown = true;
      this.localText = { notes: answer.notes, text: answer.snapshot };
      this.localRevision += 1;
      this.savedRevision = this.localRevision;
      this.current = answer.notes;
      this.base = new Map(answer.notes.map((note) => [note.id, note.updatedAt]));
      this.changed.clear();
      // The mirror follows only a list the page takes, so it never loses unsaved edits.
      if (answer.notes.length > 0) saveLocalNotes(answer.notes);
      this.saveSyncState();
      this.host.notesReplaced(answer.notes);
      return true;
    } catch (error) {
      console.error(APPLY_FAILURE[kind], error);
      return false;
    }
  }
}
