// A minimal PDF 1.4 document of the notes: Helvetica 11 pt text, 48 lines a page, US Letter.
// Every character outside printable ASCII is replaced, so the file is pure ASCII and string
// lengths are byte lengths.
import { activeMarkdownOf, exportTitleOf } from './notes';
import type { Note } from './types';

const LINE_WIDTH = 88;
const LINES_PER_PAGE = 48;

export function wrapPdfLine(line: string, width: number = LINE_WIDTH): string[] {
  // Stryker disable next-line Regex: splitting at each blank gives the same words once the empty ones are dropped
  const words = line.split(/\s+/).filter((word) => word !== '');
  const lines: string[] = [];
  let current = '';
  for (const word of words) {
    if (current === '') current = word;
    else if (current.length + 1 + word.length > width) {
      lines.push(current);
      current = word;
    } else current += ` ${word}`;
  }
  lines.push(current);
  return lines;
}

export function pdfSafeText(text: string): string {
  // Works on UTF-16 code units, so a character beyond the Basic Multilingual Plane gives "??".
  return text.replace(/[^\t\n\r\x20-\x7e]/g, '?');
}

export function pdfStringLiteral(text: string): string {
  return `(${pdfSafeText(text).replace(/\\/g, '\\\\').replace(/[()]/g, '\\$&')})`;
}

function noteLines(notes: readonly Note[]): string[] {
  if (notes.length === 0) return ['No notes'];
  const lines: string[] = [];
  notes.forEach((note, index) => {
    if (index > 0) lines.push('');
    lines.push(exportTitleOf(note));
    lines.push(new Date(note.updatedAt).toLocaleString());
    lines.push('');
    for (const line of activeMarkdownOf(note).split('\n')) lines.push(...wrapPdfLine(line));
  });
  return lines;
}

function pageContent(lines: readonly string[]): string {
  return ['BT', '/F1 11 Tf', '14 TL', '50 750 Td', ...lines.map((line) => `${pdfStringLiteral(line)} Tj T*`), 'ET'].join('\n');
}

export function buildNotesPdf(notes: readonly Note[]): Uint8Array<ArrayBuffer> {
  const lines = noteLines(notes);
  const pages: string[][] = [];
  for (let start = 0; start < lines.length; start += LINES_PER_PAGE) pages.push(lines.slice(start, start + LINES_PER_PAGE));

  const pageObjectNumbers = pages.map((_page, index) => 5 + 2 * index);
  const bodies = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [${pageObjectNumbers.map((n) => `${n} 0 R`).join(' ')}] /Count ${pages.length} >>`,
    // Without an encoding the font reads its bytes in the standard encoding, where ` and ' are
    // curly quotes; in WinAnsi every printable ASCII byte is the character it is.
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
  ];
  pages.forEach((page, index) => {
    const content = pageContent(page);
    bodies.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    bodies.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${pageObjectNumbers[index] - 1} 0 R >>`,
    );
  });

  let document = '%PDF-1.4\n';
  const offsets: number[] = [];
  bodies.forEach((body, index) => {
    offsets.push(document.length);
    document += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xrefOffset = document.length;
  const size = bodies.length + 1;
  document += `xref\n0 ${size}\n0000000000 65535 f \n`;
  for (const offset of offsets) document += `${String(offset).padStart(10, '0')} 00000 n \n`;
  document += `trailer\n<< /Size ${size} /Root 1 0 R >>\nstartxref\n${xrefOffset}\n%%EOF`;
  return new TextEncoder().encode(document);
}
