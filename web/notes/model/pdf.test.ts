import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { buildNotesPdf, pdfSafeText, pdfStringLiteral, wrapPdfLine } from './pdf';
import { makeNote } from './testNotes';
import type { Note } from './types';

// Checks the file's structure from its bytes (header, every object where the cross-reference
// table says, every stream as long as its /Length, trailer) and gives the text lines per page.
function readPdf(bytes: Uint8Array): string[][] {
  expect(bytes.every((byte) => byte < 0x80)).toBe(true);
  const text = new TextDecoder('ascii').decode(bytes);
  expect(text.startsWith('%PDF-1.4\n')).toBe(true);
  expect(text.endsWith('\n%%EOF')).toBe(true);

  const tail = /trailer\n<< \/Size (\d+) \/Root 1 0 R >>\nstartxref\n(\d+)\n%%EOF$/.exec(text);
  expect(tail).not.toBeNull();
  const size = Number(tail![1]);
  const xrefAt = Number(tail![2]);
  expect(text.slice(xrefAt).startsWith(`xref\n0 ${size}\n0000000000 65535 f \n`)).toBe(true);
  const entries = text.slice(xrefAt).split('\n').slice(3, 2 + size);
  expect(entries).toHaveLength(size - 1);

  const bodies = entries.map((entry, index) => {
    expect(entry).toMatch(/^\d{10} 00000 n $/);
    const offset = Number(entry.slice(0, 10));
    const head = `${index + 1} 0 obj\n`;
    expect(text.slice(offset, offset + head.length)).toBe(head);
    const end = text.indexOf('\nendobj\n', offset);
    return text.slice(offset + head.length, end);
  });
  expect(bodies[0]).toBe('<< /Type /Catalog /Pages 2 0 R >>');
  expect(bodies[2]).toBe('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const pageCount = (size - 4) / 2;
  const kids = Array.from({ length: pageCount }, (_, index) => `${5 + 2 * index} 0 R`).join(' ');
  expect(bodies[1]).toBe(`<< /Type /Pages /Kids [${kids}] /Count ${pageCount} >>`);

  return Array.from({ length: pageCount }, (_, index) => {
    const stream = bodies[3 + 2 * index];
    const page = bodies[4 + 2 * index];
    expect(page).toBe(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${4 + 2 * index} 0 R >>`,
    );
    const streamHead = /^<< \/Length (\d+) >>\nstream\n/.exec(stream)!;
    const content = stream.slice(streamHead[0].length);
    expect(content.endsWith('\nendstream')).toBe(true);
    expect(content.length - '\nendstream'.length).toBe(Number(streamHead[1]));
    const lines = content.slice(0, -'\nendstream'.length).split('\n');
    expect(lines.slice(0, 4)).toEqual(['BT', '/F1 11 Tf', '14 TL', '50 750 Td']);
    expect(lines.at(-1)).toBe('ET');
    return lines.slice(4, -1).map((line) => {
      const literal = /^\((.*)\) Tj T\*$/s.exec(line);
      expect(literal).not.toBeNull();
      return literal![1].replace(/\\([\\()])/g, '$1');
    });
  });
}

function noteWithLines(count: number, fields: Partial<Note> = {}): Note {
  const markdown = Array.from({ length: count }, (_, index) => `line ${index + 1}`).join('\n');
  const note = makeNote('n', { title: 'Title', markdown, updatedAt: 1_700_000_000_000, ...fields });
  note.versions[0].markdown = markdown;
  return note;
}

describe('buildNotesPdf', () => {
  it('gives one page reading "No notes" for an empty list', () => {
    expect(readPdf(buildNotesPdf([]))).toEqual([['No notes']]);
  });

  it('lays out title, date, a blank line and the Markdown as it stands', () => {
    const note = noteWithLines(0, { markdown: '# Head\n\n- **item**', title: '' });
    note.versions[0].markdown = note.markdown;
    const [page] = readPdf(buildNotesPdf([note, noteWithLines(1)]));
    expect(page).toEqual([
      'Head',
      pdfSafeText(new Date(note.updatedAt).toLocaleString()),
      '',
      '# Head',
      '',
      '- **item**',
      '',
      'Title',
      pdfSafeText(new Date(note.updatedAt).toLocaleString()),
      '',
      'line 1',
    ]);
  });

  it.each([
    [45, [48]],
    [46, [48, 1]],
    [93, [48, 48]],
    [94, [48, 48, 1]],
  ])('fills pages with 48 lines: %i Markdown lines', (markdownLines, perPage) => {
    const pages = readPdf(buildNotesPdf([noteWithLines(markdownLines)]));
    expect(pages.map((page) => page.length)).toEqual(perPage);
    expect(pages.flat().at(-1)).toBe(`line ${markdownLines}`);
  });

  it('replaces what is not printable ASCII and escapes parentheses and backslashes', () => {
    const note = noteWithLines(0, { title: 'Caf\u00e9 (draft) \\ 😀', markdown: 'na\u00efve \u2014 done' });
    note.versions[0].markdown = note.markdown;
    const bytes = buildNotesPdf([note]);
    const raw = new TextDecoder('ascii').decode(bytes);
    expect(raw).toContain('(Caf? \\(draft\\) \\\\ ??) Tj T*');
    const [page] = readPdf(bytes);
    expect(page[0]).toBe('Caf? (draft) \\ ??');
    expect(page[3]).toBe('na?ve ? done');
  });
});

describe('wrapPdfLine', () => {
  const word = (n: number) => 'w'.repeat(n);
  it.each<[string, string, string[]]>([
    ['a line without words', '   \t ', ['']],
    ['runs of spaces and indentation go', '    a   b\tc', ['a b c']],
    ['exactly 88 characters fit', `${word(43)} ${word(44)}`, [`${word(43)} ${word(44)}`]],
    ['89 characters wrap', `${word(44)} ${word(44)}`, [word(44), word(44)]],
    ['a word of 100 letters stands alone', `short ${word(100)} tail`, ['short', word(100), 'tail']],
    ['blanks after the last word go', 'a b \t ', ['a b']],
    ['blanks after a full line add no empty line', `${word(43)} ${word(44)}  `, [`${word(43)} ${word(44)}`]],
  ])('%s', (_name, line, lines) => {
    expect(wrapPdfLine(line, 88)).toEqual(lines);
  });
});

describe('PDF text', () => {
  it.each([
    ['tabs and line ends stay', 'a\tb\r\nc', 'a\tb\r\nc'],
    ['an accented letter', '\u00e9', '?'],
    ['a surrogate pair', '\u{1F600}', '??'],
    ['a control character', '\u0007x\u007f', '?x?'],
  ])('%s', (_name, text, safe) => {
    expect(pdfSafeText(text)).toBe(safe);
  });

  it('escapes the literal', () => {
    expect(pdfStringLiteral('a(b)c\\d\u00e9')).toBe('(a\\(b\\)c\\\\d?)');
  });
});

describe('the PDF in a real renderer', () => {
  it('renders every page with pdftoppm and no complaint', () => {
    const probe = spawnSync('pdftoppm', ['-v'], { encoding: 'utf8' });
    if (probe.error) throw new Error(`pdftoppm (poppler-utils) is needed for this test: ${probe.error.message}`);
    const folder = mkdtempSync(join(tmpdir(), 'quillo-pdf-'));
    try {
      const note = noteWithLines(100, { title: 'Rendered (test) \\ caf\u00e9' });
      writeFileSync(join(folder, 'notes.pdf'), buildNotesPdf([note]));
      const run = spawnSync('pdftoppm', ['-r', '20', '-png', join(folder, 'notes.pdf'), join(folder, 'page')], { encoding: 'utf8' });
      expect(run.status).toBe(0);
      expect(run.stderr).toBe('');
      expect(readdirSync(folder).filter((name) => name.startsWith('page')).length).toBe(3);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  it('keeps the characters as typed: backticks and straight quotes are not curly quotes', () => {
    const folder = mkdtempSync(join(tmpdir(), 'quillo-pdf-'));
    try {
      const typed = "Run `make test`, it's \"quick\" ~ ^ {x} | <y>";
      writeFileSync(join(folder, 'notes.pdf'), buildNotesPdf([{ ...noteWithLines(1, { title: 'Typed' }), markdown: typed, versions: [] } as Note]));
      const run = spawnSync('pdftotext', [join(folder, 'notes.pdf'), '-'], { encoding: 'utf8' });
      if (run.error) throw new Error(`pdftotext (poppler-utils) is needed for this test: ${run.error.message}`);
      expect(run.stdout).toContain(typed);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
