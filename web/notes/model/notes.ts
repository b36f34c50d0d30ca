// The normal form of a note and the small derivations the notes window shows.
import { htmlToMarkdown } from './markdown';
import { isNonBlankString, isRecord, type JsonRecord, type Note, type NoteVersion } from './types';
import { repairNoteTree } from './tree';

export function versionLabelForKind(kind: string): string {
  if (kind === 'created') return 'Created';
  if (kind === 'typed') return 'Typed edits';
  return 'Transform';
}

// The index is part of the call so that callers can pass a version with its position; the kind
// depends on the version alone.
export function inferVersionKind(version: { kind?: unknown; label?: unknown }, _index?: number): string {
  if (typeof version.kind === 'string' && version.kind !== '') return version.kind;
  if (version.label === 'Typed edits' || version.label === 'Before version switch') return 'typed';
  if (version.label === 'Created') return 'created';
  return 'transform';
}

// A record's Markdown: its own text when it has one, else the conversion of non-blank HTML.
export function markdownOfRecord(record: { markdown?: unknown; html?: unknown }): string {
  if (typeof record.markdown === 'string') return record.markdown;
  if (isNonBlankString(record.html)) return htmlToMarkdown(record.html);
  return '';
}

// A version's HTML copy: the one it came with, as its writer rendered it; none where its Markdown
// was read from its HTML or it has none. The window renders the copies of what it writes in the
// background (htmlRenderer.ts): rendering here, on every note a load brings, held the page for
// seconds; nothing reads the copy but the store, which keeps the one it has.
function htmlOf(version: JsonRecord): string {
  if (typeof version.markdown !== 'string') return '';
  return typeof version.html === 'string' ? version.html : '';
}

export function normalizeNote(raw: unknown): Note {
  const note = isRecord(raw) ? raw : {};
  const content = markdownOfRecord(note);
  const given = Array.isArray(note.versions) ? note.versions : [];
  const rawVersions: unknown[] = given.length > 0
    ? given
    : [{
        id: `created-${String(note.id)}`,
        markdown: content,
        // Stryker disable next-line ConditionalExpression: an HTML copy that is no string is dropped by htmlOf
        ...(typeof note.markdown === 'string' && typeof note.html === 'string' ? { html: note.html } : {}),
        // Stryker disable next-line ConditionalExpression: a title left undefined is no title
        ...(note.title !== undefined ? { title: note.title } : {}),
        createdAt: note.createdAt,
        // Stryker disable next-line StringLiteral: the label and the kind each give the other
        label: 'Created',
        // Stryker disable next-line StringLiteral: as above
        kind: 'created',
      }];
  const versions = rawVersions.map((rawVersion, index) => {
    const version = isRecord(rawVersion) ? rawVersion : {};
    const kind = inferVersionKind(version, index);
    const markdown = markdownOfRecord(version);
    // A label the store gave (its "MCP update" among them) is the version's name as shown.
    const label = typeof version.label === 'string' && version.label !== '' ? version.label : versionLabelForKind(kind);
    return { ...version, markdown, html: htmlOf(version), label, kind } as NoteVersion;
  });
  const active = versions.find((version) => version.id === note.activeVersionId) ?? versions[0];
  return {
    ...note,
    markdown: active.markdown,
    html: active.html,
    ...(typeof active.title === 'string' ? { title: active.title } : {}),
    versions,
    activeVersionId: active.id,
  } as Note;
}

export function normalizeNotes(notes: readonly unknown[]): Note[] {
  return repairNoteTree(notes.map(normalizeNote));
}

export function activeVersionOf(note: Note): NoteVersion | undefined {
  const versions = Array.isArray(note.versions) ? note.versions : [];
  return versions.find((version) => version.id === note.activeVersionId) ?? versions[0];
}

// A note without its rendered HTML, the note's and its versions': a copy derived from the
// Markdown, which every reader in normal form renders again.
export function withoutRenderings(note: Note): Omit<Note, 'html'> {
  const { html: _note, ...rest } = note;
  return { ...rest, versions: note.versions.map(({ html: _version, ...version }) => version) };
}

export function activeMarkdownOf(note: Note): string {
  const version = activeVersionOf(note);
  // Stryker disable next-line ConditionalExpression: a version's Markdown is a string once normalised
  if (version && typeof version.markdown === 'string') return version.markdown;
  return typeof note.markdown === 'string' ? note.markdown : '';
}

const TITLE_LENGTH = 44;

export function displayTitleOf(markdown: string): string {
  // Line by line from the start: a long note is not split whole for its first line.
  let firstLine = '';
  // Stryker disable next-line EqualityOperator: at the end the line is empty and the loop ends all the same
  for (let start = 0; start < markdown.length; ) {
    const end = markdown.indexOf('\n', start);
    const line = markdown.slice(start, end === -1 ? markdown.length : end);
    if (line.trim() !== '') {
      firstLine = line;
      break;
    }
    if (end === -1) break;
    start = end + 1;
  }
  const withoutHeadingMark = firstLine.replace(/^#+\s+/, '');
  // Counted in characters, not UTF-16 units, so that no surrogate pair is cut in half.
  const title = Array.from(withoutHeadingMark).slice(0, TITLE_LENGTH).join('');
  return title === '' ? 'New Note' : title;
}

// The name a note goes by in exports: its title, or the title its Markdown suggests.
export function exportTitleOf(note: Note): string {
  if (typeof note.title === 'string' && note.title !== '') return note.title;
  return displayTitleOf(typeof note.markdown === 'string' ? note.markdown : '');
}

const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

function plural(count: number, unit: string): string {
  return `${count} ${unit}${count === 1 ? '' : 's'} ago`;
}

export function relativeTimeLabel(time: number, now: number = Date.now()): string {
  const elapsed = now - time;
  if (!(elapsed >= MINUTE_MS)) return 'less than a minute ago';
  if (elapsed < HOUR_MS) return plural(Math.floor(elapsed / MINUTE_MS), 'minute');
  if (elapsed < DAY_MS) return plural(Math.floor(elapsed / HOUR_MS), 'hour');
  return plural(Math.floor(elapsed / DAY_MS), 'day');
}

export function newNoteId(now: number = Date.now()): string {
  let suffix = '';
  for (let i = 0; i < 4; i += 1) suffix += Math.floor(Math.random() * 36).toString(36);
  return now.toString(36) + suffix;
}
