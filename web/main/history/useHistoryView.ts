// The history page's view state and actions, held by the main window for the page's lifetime so
// they outlive a change of tab. Derived values follow the records and the search text only.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import type { SettingsStore } from '../../shared/settings/store';
import { useStore } from 'zustand';
import { clearRecordingAudio, deleteRecordingAudio } from '../dictation/recordedAudioStore';
import { filterTranscriptions, groupByDay, historyStatistics } from './historyModel';
import type { HistoryPageProps } from './HistoryPage';

export const COPIED_MARK_MS = 2_000;

export interface HistoryActionsDeps {
  writeClipboard?: (text: string) => Promise<void>;
  deleteAudio?: (id: string) => Promise<void>;
}

// A deleted record takes its saved recording with it.
export function deleteHistoryRecord(store: SettingsStore, id: string, deleteAudio: (id: string) => Promise<void> = deleteRecordingAudio): void {
  store.getState().deleteTranscription(id);
  deleteAudio(id).catch((error: unknown) => console.warn('Removing the recording of a deleted record failed:', error));
}

// A cleared history takes every saved recording with it.
export function clearHistory(store: SettingsStore, clearAudio: () => Promise<void> = clearRecordingAudio): void {
  store.getState().clearAllTranscriptions();
  clearAudio().catch((error: unknown) => console.warn('Removing the recordings of the cleared history failed:', error));
}

function writeToClipboard(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}

export type HistoryView = Omit<HistoryPageProps, 'showWordCount' | 'isTranscribing' | 'updateAvailable' | 'isCheckingUpdate' | 'onCheckUpdate' | 'onUpdateNow' | 'onRetry' | 'onDownloadAudio'>;

export function useHistoryView(store: SettingsStore, { writeClipboard = writeToClipboard, deleteAudio = deleteRecordingAudio }: HistoryActionsDeps = {}): HistoryView {
  const transcriptions = useStore(store, (state) => state.transcriptions);
  const [searchQuery, setSearchQuery] = useState('');
  const [copiedRowId, setCopiedRowId] = useState<string | null>(null);
  const [openMenuRowId, setOpenMenuRowId] = useState<string | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const filteredTranscriptions = useMemo(() => filterTranscriptions(transcriptions, searchQuery), [transcriptions, searchQuery]);
  const grouped = useMemo(() => groupByDay(filteredTranscriptions), [filteredTranscriptions]);
  const statistics = useMemo(() => historyStatistics(transcriptions), [transcriptions]);

  // Each copy starts its own timer, which clears the mark whichever row holds it by then.
  const handleCopyText = useCallback(
    (text: string, id: string) => {
      writeClipboard(text).catch(() => undefined);
      setCopiedRowId(id);
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        setCopiedRowId(null);
      }, COPIED_MARK_MS);
      timers.current.add(timer);
    },
    [writeClipboard],
  );

  const handleToggleMenu = useCallback((event: MouseEvent, id: string) => {
    event.stopPropagation();
    setOpenMenuRowId((open) => (open === id ? null : id));
  }, []);

  const handleDismissRow = useCallback((id: string) => store.getState().dismissTranscription(id), [store]);
  const handleRecoverRow = useCallback((id: string) => store.getState().recoverTranscription(id), [store]);
  const handleDeleteRow = useCallback((id: string) => deleteHistoryRecord(store, id, deleteAudio), [store, deleteAudio]);

  return {
    transcriptions,
    searchQuery,
    setSearchQuery,
    filteredTranscriptions,
    grouped,
    ...statistics,
    copiedRowId,
    openMenuRowId,
    setOpenMenuRowId,
    handleToggleMenu,
    handleCopyText,
    handleDismissRow,
    handleRecoverRow,
    handleDeleteRow,
  };
}
