import { describe, expect, it, vi } from 'vitest';
import { collectRenderings, missingRenderings, type Rendering } from './htmlRenderer';
import { makeNote } from './testNotes';

describe('HTML copies the window makes', () => {
  it('offers each version with text and no copy once', () => {
    const offered = new WeakSet<object>();
    const note = makeNote('n', {
      versions: [
        { id: 'a', markdown: '# text', html: '', createdAt: 0, label: 'Created', kind: 'created' },
        { id: 'b', markdown: 'kept', html: '<p>kept</p>', createdAt: 0, label: 'Typed edits', kind: 'typed' },
        { id: 'c', markdown: '  ', html: '', createdAt: 0, label: 'Typed edits', kind: 'typed' },
      ],
    });
    expect(missingRenderings([note], offered)).toEqual([{ noteId: 'n', versionId: 'a', markdown: '# text' }]);
    expect(missingRenderings([note], offered)).toEqual([]);
  });

  it('hands renderings that arrive close together over as one change', () => {
    vi.useFakeTimers();
    try {
      const changes: Rendering[][] = [];
      const collect = collectRenderings((renderings) => changes.push(renderings), 50);
      const rendering = (versionId: string) => ({ noteId: 'n', versionId, markdown: 'x', html: '<p>x</p>' });
      collect(rendering('a'));
      collect(rendering('b'));
      vi.advanceTimersByTime(50);
      collect(rendering('c'));
      vi.advanceTimersByTime(50);
      expect(changes.map((change) => change.map((entry) => entry.versionId))).toEqual([['a', 'b'], ['c']]);
    } finally {
      vi.useRealTimers();
    }
  });
});
