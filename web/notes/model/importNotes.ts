// Reading import files: portable JSON or a plain JSON list of notes, the CSV export, and single
// Markdown, HTML or text files. Imported notes always get fresh ids; they never replace or merge
// with the notes the window holds.
import { parseCsvRows } from './csv';
import { htmlToMarkdown } from './markdown';
import { displayTitleOf, newNoteId } from './notes';
import { repairNoteTree } from './tree';
import { isNonBlankString, isRecord, type JsonRecord, type Note, type NoteVersion } from './types';

export interface ImportFile {
  name: string;
  text(): Promise<string>;
}

const UINT64_LIMIT = 2 ** 64;

// The store keeps times as unsigned 64-bit milliseconds and refuses a whole list holding any
// other number, so a time from a file counts only when the store can keep it.
function storableTime(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value < UINT64_LIMIT ? value : undefined;
}

function importedMarkdown(record: JsonRecord): string {
  if (isNonBlankString(record.markdown)) return record.markdown;
  if (isNonBlankString(record.html)) return htmlToMarkdown(record.html);
  return '';
}

// Stryker disable next-line StringLiteral: 'transform' is also the fallback; the others fail tests when changed by hand (built at load)
const VERSION_KINDS = new Set(['created', 'typed', 'transform']);

export function normalizeImportedNote(record: unknown, now: number = Date.now()): Note {
  if (record === null) throw new Error('A note in the file is null');
  const source: JsonRecord = isRecord(record) ? record : {};
  const content = importedMarkdown(source);
  const title = typeof source.title === 'string' ? source.title : displayTitleOf(content);
  // Stryker disable next-line ArrayDeclaration: entries that are no record are dropped below
  const given = Array.isArray(source.versions) ? source.versions : [];
  const versions: NoteVersion[] = given
    .filter((version): version is JsonRecord =>
      isRecord(version) && (typeof version.markdown === 'string' || typeof version.html === 'string'))
    .map((version) => {
      const markdown = importedMarkdown(version);
      return {
        id: isNonBlankString(version.id) ? version.id : newNoteId(now),
        markdown,
        // rendered by the window once the notes are in its list
        html: '',
        title: typeof version.title === 'string' ? version.title : title,
        createdAt: storableTime(version.createdAt) ?? now,
        label: typeof version.label === 'string' ? version.label : 'Transform',
        kind: typeof version.kind === 'string' && VERSION_KINDS.has(version.kind) ? version.kind : 'transform',
      };
    });
  if (versions.length === 0) {
    versions.push({
      id: newNoteId(now),
      markdown: content,
      html: '',
      title,
      createdAt: storableTime(source.createdAt) ?? now,
      label: 'Created',
      kind: 'created',
    });
  }
  const active = versions.find((version) => version.id === source.activeVersionId) ?? versions[0];
  const pinnedAt = storableTime(source.pinnedAt);
  return {
    id: isNonBlankString(source.id) ? source.id : newNoteId(now),
    ...(isNonBlankString(source.parentId) ? { parentId: source.parentId.trim() } : {}),
    markdown: active.markdown,
    html: active.html,
    title,
    createdAt: storableTime(source.createdAt) ?? now,
    updatedAt: storableTime(source.updatedAt) ?? now,
    ...(pinnedAt !== undefined ? { pinnedAt } : {}),
    versions,
    activeVersionId: active.id,
  };
}

export function parseNotesJson(text: string): Note[] {
  const parsed: unknown = JSON.parse(text);
  if (parsed === null) throw new Error('The file holds JSON null');
  let records: unknown[] = [];
  if (Array.isArray(parsed)) records = parsed;
  else if (isRecord(parsed) && Array.isArray(parsed.notes)) records = parsed.notes;
  return records.map((record) => normalizeImportedNote(record));
}

function csvTime(cell: string | undefined): number | undefined {
  if (cell === undefined) return undefined;
  const time = Date.parse(cell);
  return Number.isFinite(time) ? time : undefined;
}

export function parseNotesCsv(text: string): Note[] {
  const rows = parseCsvRows(text);
  if (rows.length === 0) return [];
  const names = rows[0].map((name) => name.trim());
  return rows.slice(1).map((cells) => {
    const cell: Record<string, string> = {};
    names.forEach((name, index) => {
      cell[name] = cells[index] ?? '';
    });
    const content = [cell.markdown, cell.body, cell.title].find((value) => value !== undefined && value !== '') ?? '';
    const record: JsonRecord = { id: cell.id, parentId: cell.parentId, title: cell.title, markdown: content };
    const createdAt = csvTime(cell.createdAt);
    const updatedAt = csvTime(cell.updatedAt);
    // Stryker disable next-line ConditionalExpression: a time left undefined is the import time all the same
    if (createdAt !== undefined) record.createdAt = createdAt;
    // Stryker disable next-line ConditionalExpression: as above
    if (updatedAt !== undefined) record.updatedAt = updatedAt;
    const pinned = cell.pinnedAt;
    if (pinned !== undefined && pinned.trim() !== '' && Number.isFinite(Number(pinned))) record.pinnedAt = Number(pinned);
    return normalizeImportedNote(record);
  });
}

function baseName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

export function readImportFile(fileName: string, text: string): Note[] {
  const name = fileName.toLowerCase();
  if (name.endsWith('.json') || name.endsWith('.quillo-notes')) return parseNotesJson(text);
  if (name.endsWith('.csv')) return parseNotesCsv(text);
  const isHtml = name.endsWith('.html') || name.endsWith('.htm');
  const content = isHtml ? htmlToMarkdown(text) : text;
  return [normalizeImportedNote({ title: baseName(fileName), markdown: content })];
}

// Ids drawn within one import never repeat, however many notes arrive in one millisecond.
function freshIdSource(): () => string {
  const given = new Set<string>();
  return () => {
    let id = newNoteId();
    while (given.has(id)) id = newNoteId();
    given.add(id);
    return id;
  };
}

// One file's notes under fresh ids; parents inside the file follow their note, parents outside it
// are dropped.
function withFreshIdentities(notes: readonly Note[], nextId: () => string): Note[] {
  const renamed = notes.map(() => nextId());
  const newIdOf = new Map<string, string>();
  notes.forEach((note, index) => newIdOf.set(note.id, renamed[index]));
  return notes.map((note, index) => {
    const versions = note.versions.map((version) => ({ ...version, id: nextId() }));
    const activeIndex = Math.max(0, note.versions.findIndex((version) => version.id === note.activeVersionId));
    const active = versions[activeIndex];
    const newParent = note.parentId !== undefined ? newIdOf.get(note.parentId) : undefined;
    return {
      id: renamed[index],
      // Stryker disable next-line ConditionalExpression: the tree repair below drops a parent that is undefined
      ...(newParent !== undefined ? { parentId: newParent } : {}),
      markdown: active.markdown,
      html: active.html,
      title: note.title,
      createdAt: note.createdAt,
      updatedAt: note.updatedAt,
      ...(note.pinnedAt !== undefined ? { pinnedAt: note.pinnedAt } : {}),
      versions,
      activeVersionId: active.id,
    };
  });
}

export async function importNoteFiles(files: readonly ImportFile[]): Promise<Note[]> {
  const perFile = await Promise.all(files.map(async (file) => readImportFile(file.name, await file.text())));
  const nextId = freshIdSource();
  return repairNoteTree(perFile.flatMap((notes) => withFreshIdentities(notes, nextId)));
}
