// A note in normal form for tests, with one empty version; fields override the defaults.
import type { Note } from './types';

export function makeNote(id: string, fields: Partial<Note> = {}): Note {
  const versionId = `v-${id}`;
  return {
    id,
    markdown: '',
    html: '',
    createdAt: 0,
    updatedAt: 0,
    versions: [{ id: versionId, markdown: '', html: '', createdAt: 0, label: 'Created', kind: 'created' }],
    activeVersionId: versionId,
    ...fields,
  };
}
