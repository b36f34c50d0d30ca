// Writing the window's whole list as portable JSON, CSV or PDF: through the save dialog when the
// desktop program allows it, else as a browser download.
import { formatCsv } from './csv';
import { activeMarkdownOf, exportTitleOf } from './notes';
import { buildNotesPdf } from './pdf';
import { downloadBlob, saveFileWithDialog } from '../../shared/files';
import type { ExportFormat, Note } from './types';

export { downloadBlob } from '../../shared/files';

export const NOTES_CSV_COLUMNS = ['id', 'parentId', 'title', 'body', 'markdown', 'createdAt', 'updatedAt', 'pinnedAt'] as const;

export function exportFileBaseName(now: Date): string {
  const two = (value: number) => String(value).padStart(2, '0');
  const fields = [
    String(now.getUTCFullYear()),
    two(now.getUTCMonth() + 1),
    two(now.getUTCDate()),
    two(now.getUTCHours()),
    two(now.getUTCMinutes()),
    two(now.getUTCSeconds()),
  ];
  return `quillo-notes-${fields.join('-')}`;
}

export function buildPortableJson(notes: readonly Note[], now: Date): string {
  return JSON.stringify({ app: 'quillo-notes', version: 2, exportedAt: now.toISOString(), notes }, null, 2);
}

export function buildNotesCsv(notes: readonly Note[]): string {
  const rows = notes.map((note) => [
    note.id,
    typeof note.parentId === 'string' ? note.parentId : '',
    exportTitleOf(note),
    activeMarkdownOf(note),
    // Stryker disable next-line ConditionalExpression,StringLiteral: notes here are in normal form, their Markdown a string
    typeof note.markdown === 'string' ? note.markdown : '',
    new Date(note.createdAt).toISOString(),
    new Date(note.updatedAt).toISOString(),
    typeof note.pinnedAt === 'number' ? String(note.pinnedAt) : '',
  ]);
  return formatCsv([[...NOTES_CSV_COLUMNS], ...rows]);
}

interface ExportFile {
  fileName: string;
  contents: string | Uint8Array<ArrayBuffer>;
  mimeType: string;
  filter: { name: string; extensions: string[] };
}

function buildExportFile(notes: readonly Note[], format: ExportFormat, now: Date): ExportFile {
  const base = exportFileBaseName(now);
  switch (format) {
    case 'portable':
      return {
        fileName: `${base}.quillo-notes.json`,
        contents: buildPortableJson(notes, now),
        mimeType: 'application/json;charset=utf-8',
        filter: { name: 'Quillo Notes', extensions: ['json'] },
      };
    case 'csv':
      return {
        fileName: `${base}.csv`,
        contents: buildNotesCsv(notes),
        mimeType: 'text/csv;charset=utf-8',
        filter: { name: 'CSV Document', extensions: ['csv'] },
      };
    case 'pdf':
      return {
        fileName: `${base}.pdf`,
        contents: buildNotesPdf(notes),
        mimeType: 'application/pdf',
        filter: { name: 'PDF Document', extensions: ['pdf'] },
      };
  }
}

// Completes when the file is written, offered as a download, or the dialog is cancelled; fails
// when the content cannot be built or the download cannot be started.
export async function exportNotes(notes: readonly Note[], format: ExportFormat): Promise<void> {
  const file = buildExportFile(notes, format, new Date());
  await saveFileWithDialog({
    fileName: file.fileName,
    filter: file.filter,
    contents: () => file.contents,
    download: () => downloadBlob(new Blob([file.contents], { type: file.mimeType }), file.fileName),
    failureWarning: 'Saving the notes export failed; offering it as a download instead:',
  });
}
