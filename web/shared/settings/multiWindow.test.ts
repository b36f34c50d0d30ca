// Several windows hold their own copy of the store over one blob: each copy here stands for one
// window's page.
import { afterEach, describe, expect, it } from 'vitest';
import { makeRecord, readBlob, seedBlob, storedIds } from '../testing/settingsFixtures';
import { memoryKeyStorage } from './protectedKeys';
import { createSettingsStore } from './store';

const openWindow = () => createSettingsStore({ keyStorage: memoryKeyStorage() });

afterEach(() => window.localStorage.clear());

describe('windows writing one blob', () => {
  it('lose nothing of each other\'s changes when they write alternately', () => {
    const main = openWindow();
    const notes = openWindow();
    main.getState().setThemeMode('dark');
    notes.getState().setLanguage('French');
    main.getState().addTranscription(makeRecord(2));
    notes.getState().addTranscription(makeRecord(1));
    main.getState().setOverlayPlacement('top-center');
    notes.getState().selectEnhancementTransform('fix-grammar');
    main.getState().updateTranscription('t-2', { text: 'edited in main' });
    notes.getState().setShowWordCount(false);

    const reopened = openWindow().getState();
    expect(reopened).toMatchObject({
      themeMode: 'dark',
      language: 'French',
      overlayPlacement: 'top-center',
      activeEnhancementTransformId: 'fix-grammar',
      enhancementMode: 'fix-grammar',
      showWordCount: false,
    });
    expect(reopened.transcriptions.map((record) => [record.id, record.text])).toEqual([
      ['t-1', 'text 1'],
      ['t-2', 'edited in main'],
    ]);
  });

  it('merge the history by record id and keep what another window removed removed', () => {
    seedBlob({ transcriptions: [makeRecord(1), makeRecord(2), makeRecord(3)] });
    const main = openWindow();
    const overlay = openWindow();

    main.getState().deleteTranscription('t-2');
    overlay.getState().updateTranscription('t-2', { status: 'failed', error: 'retry failed' });
    overlay.getState().addTranscription(makeRecord(0));
    expect(storedIds()).toEqual(['t-0', 't-1', 't-3']);
    overlay.getState().updateTranscription('t-2', { text: 'again' });
    expect(storedIds()).toEqual(['t-0', 't-1', 't-3']);

    main.getState().dismissTranscription('t-1');
    overlay.getState().setThemeMode('dark');
    expect(storedIds()).toEqual(['t-0', 't-3']);
    main.getState().recoverTranscription('t-1');
    expect(storedIds()).toEqual(['t-0', 't-1', 't-3']);

    main.getState().updateTranscription('t-3', { text: 'from main' });
    overlay.getState().updateTranscription('t-0', { text: 'from overlay' });
    expect((readBlob().state.transcriptions as { text: string }[]).map((record) => record.text)).toEqual(['from overlay', 'text 1', 'from main']);
  });

  it('do not undo a reset with a stale copy', () => {
    seedBlob({ themeMode: 'dark', language: 'German', transcriptions: [makeRecord(1), makeRecord(2)], hiddenEnhancementTransformIds: ['todo-list'] });
    const main = openWindow();
    const notes = openWindow();
    main.getState().resetStore();

    notes.getState().setGroqEnhancementModel('openai/gpt-oss-20b');
    notes.getState().updateTranscription('t-1', { text: 'stale edit' });
    expect(readBlob().state).toMatchObject({ themeMode: 'light', language: 'Auto-detect', transcriptions: [], hiddenEnhancementTransformIds: [], groqEnhancementModel: 'openai/gpt-oss-20b' });

    notes.getState().addTranscription(makeRecord(0));
    expect(storedIds()).toEqual(['t-0']);
  });
});
