// The main window's home tab: the history and its statistics.
export * from './historyModel';
export { HistoryPage, type HistoryPageProps } from './HistoryPage';
export { COPIED_MARK_MS, clearHistory, deleteHistoryRecord, useHistoryView, type HistoryView } from './useHistoryView';
