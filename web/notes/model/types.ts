// The notes as the notes window holds them. Notes come from the store, the local mirror and
// import files as generic JSON objects; every copy keeps the keys it does not know (folder,
// tags and whatever a newer store adds), hence the open index signatures.

export interface NoteVersion {
  id: string;
  markdown: string;
  html: string;
  title?: string;
  createdAt: number;
  label: string;
  kind: string;
  [key: string]: unknown;
}

// A note in normal form: at least one version, `activeVersionId` names one of them, and the
// note's markdown, html (and title, when the version has one) are those of that version.
export interface Note {
  id: string;
  parentId?: string;
  markdown: string;
  html: string;
  title?: string;
  createdAt: number;
  updatedAt: number;
  pinnedAt?: number;
  versions: NoteVersion[];
  activeVersionId: string;
  folder?: string;
  tags?: string[];
  [key: string]: unknown;
}

// One row of the sidebar tree.
export interface NoteTreeRow {
  note: Note;
  depth: number;
  hasChildren: boolean;
  isExpanded: boolean;
}

export type ExportFormat = 'portable' | 'csv' | 'pdf';

export type JsonRecord = Record<string, unknown>;

export function isRecord(value: unknown): value is JsonRecord {
  return typeof value === 'object' && value !== null;
}

export function isNonBlankString(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}
