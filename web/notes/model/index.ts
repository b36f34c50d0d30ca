// The notes window's page-side model: normal form, tree, conversions, mirror, import, export.
export type { ExportFormat, Note, NoteTreeRow, NoteVersion } from './types';
export {
  activeMarkdownOf,
  activeVersionOf,
  displayTitleOf,
  exportTitleOf,
  inferVersionKind,
  newNoteId,
  normalizeNote,
  normalizeNotes,
  relativeTimeLabel,
  versionLabelForKind,
  withoutRenderings,
} from './notes';
export { buildVisibleRows, collectAncestorIds, compareSiblingNotes, matchesNoteSearch, repairNoteTree } from './tree';
export { htmlToMarkdown } from './markdown';
export { LOCAL_NOTES_KEY, loadLocalNotes, mirrorText, saveLocalNotes } from './localMirror';
export { parseCsvRows } from './csv';
export { importNoteFiles, normalizeImportedNote, parseNotesCsv, parseNotesJson, readImportFile, type ImportFile } from './importNotes';
export { NOTES_CSV_COLUMNS, buildNotesCsv, buildPortableJson, downloadBlob, exportFileBaseName, exportNotes } from './exportNotes';
export { buildNotesPdf, pdfSafeText, pdfStringLiteral, wrapPdfLine } from './pdf';
