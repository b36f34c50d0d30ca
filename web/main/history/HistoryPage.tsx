// The home tab: the dictation history grouped by day, its search, per-row actions and the
// statistics card. The page only draws; the main window holds its view state and performs its
// actions, so the search text and an open row menu outlive a change of tab.
import { memo, useMemo, type MouseEvent } from 'react';
import { useCloseOnEscape } from '../../shared/escape';
import type { TranscriptionRecord } from '../../shared/settings/types';
import { AlertIcon, CopyIcon, DownloadIcon, MoreIcon, RefreshIcon, SearchIcon } from '../shell/icons';
import { DAY_BUCKETS, formatClockTime, type DayBucket } from './historyModel';

export interface HistoryPageProps {
  transcriptions: TranscriptionRecord[];
  searchQuery: string;
  setSearchQuery(query: string): void;
  filteredTranscriptions: TranscriptionRecord[];
  grouped: Record<DayBucket, TranscriptionRecord[]>;
  totalWords: number;
  calculatedWpm: number;
  currentStreak: number;
  copiedRowId: string | null;
  openMenuRowId: string | null;
  setOpenMenuRowId(id: string | null): void;
  handleToggleMenu(event: MouseEvent, id: string): void;
  handleCopyText(text: string, id: string): void;
  handleDismissRow(id: string): void;
  handleRecoverRow(id: string): void;
  handleDeleteRow(id: string): void;
  onRetry(record: TranscriptionRecord): void;
  onDownloadAudio(record: TranscriptionRecord): void;
  showWordCount: boolean;
  isTranscribing: boolean;
  updateAvailable: boolean;
  isCheckingUpdate: boolean;
  onCheckUpdate(): void;
  onUpdateNow(): void;
}

const numberFormat = new Intl.NumberFormat();

function UpdateButton({ updateAvailable, isCheckingUpdate, onCheckUpdate, onUpdateNow }: Pick<HistoryPageProps, 'updateAvailable' | 'isCheckingUpdate' | 'onCheckUpdate' | 'onUpdateNow'>) {
  const highlighted = updateAvailable && !isCheckingUpdate;
  return (
    <button
      type="button"
      disabled={isCheckingUpdate}
      onClick={() => (updateAvailable ? onUpdateNow() : onCheckUpdate())}
      className={`flex h-9 shrink-0 items-center gap-2 rounded-xl border px-3.5 text-sm font-semibold disabled:opacity-60 ${
        highlighted ? 'border-accent bg-accent text-on-accent hover:bg-accent/90' : 'border-line bg-panel text-ink hover:bg-hover'
      }`}
    >
      {isCheckingUpdate ? null : updateAvailable ? <DownloadIcon size={16} /> : <RefreshIcon size={16} />}
      {isCheckingUpdate ? 'Checking..' : updateAvailable ? 'Update' : 'Latest'}
    </button>
  );
}

// What every row may do; one object for the whole list, so a row redraws only when its record,
// its marks or the transcription state change.
type RowActions = Pick<
  HistoryPageProps,
  'setOpenMenuRowId' | 'handleToggleMenu' | 'handleCopyText' | 'handleDismissRow' | 'handleRecoverRow' | 'handleDeleteRow' | 'onRetry' | 'onDownloadAudio'
>;

interface RowProps {
  record: TranscriptionRecord;
  copied: boolean;
  menuOpen: boolean;
  isTranscribing: boolean;
  actions: RowActions;
}

function RowMenu({ record, isTranscribing, actions: props }: Omit<RowProps, 'copied' | 'menuOpen'>) {
  const close = () => props.setOpenMenuRowId(null);
  useCloseOnEscape(true, close);
  const act = (action: () => void) => () => {
    action();
    close();
  };
  const item = 'block w-full px-3.5 py-2 text-left text-sm hover:bg-hover disabled:cursor-not-allowed disabled:opacity-45 disabled:hover:bg-transparent';
  return (
    <div
      role="menu"
      aria-label="Record actions"
      className="history-row-menu absolute right-2 top-10 z-20 w-56 overflow-hidden rounded-xl border border-line bg-panel py-1 text-ink shadow-xl"
      onClick={(event) => event.stopPropagation()}
    >
      {record.status === 'success' ? (
        <button type="button" role="menuitem" className={item} onClick={act(() => props.handleCopyText(record.text, record.id))}>
          Copy Text
        </button>
      ) : null}
      <button type="button" role="menuitem" className={item} disabled={isTranscribing} onClick={act(() => props.onRetry(record))}>
        {record.status === 'cancelled' ? 'Recover transcription' : 'Retry transcription'}
      </button>
      <button type="button" role="menuitem" className={item} onClick={act(() => props.onDownloadAudio(record))}>
        Download Audio
      </button>
      <button
        type="button"
        role="menuitem"
        className={item}
        onClick={act(() => (record.dismissed ? props.handleRecoverRow(record.id) : props.handleDismissRow(record.id)))}
      >
        {record.dismissed ? 'Recover transcription' : 'Dismiss transcription'}
      </button>
      <div role="separator" className="my-1 border-t border-line" />
      <button type="button" role="menuitem" className={`${item} text-danger`} onClick={act(() => props.handleDeleteRow(record.id))}>
        Delete record
      </button>
    </div>
  );
}

function rowProblem(record: TranscriptionRecord): string {
  if (record.status === 'cancelled') return 'Transcript cancelled';
  return record.error || 'Transcription failed';
}

const HistoryRow = memo(function HistoryRow({ record, copied, menuOpen, isTranscribing, actions: props }: RowProps) {
  const success = record.status === 'success';
  const copies = success && !record.dismissed;
  const onRowClick = (event: MouseEvent<HTMLDivElement>) => {
    if (!copies || (event.target as Element).closest('button, a, [role="menu"]')) return;
    props.handleCopyText(record.text, record.id);
  };
  return (
    <div
      className={`history-row group relative border-b border-line px-5 pb-3 pt-4 first:rounded-t-[15px] last:rounded-b-[15px] last:border-b-0 ${copies ? 'cursor-pointer hover:bg-hover/60' : ''} ${menuOpen ? 'is-menu-open' : ''}`}
      data-record-id={record.id}
      onClick={onRowClick}
    >
      {/* A dismissed record is drawn in the muted ink and struck through (not faded, which
          would take its text and its "Recover" link below a readable contrast). */}
      <div className="pr-20 text-[15px] leading-relaxed">
        {success ? (
          <span className={`whitespace-pre-wrap break-words ${record.dismissed ? 'text-muted line-through' : ''}`}>{record.text}</span>
        ) : (
          <span className={`inline-flex items-start gap-2 ${record.dismissed ? 'text-muted line-through' : 'text-danger'}`}>
            <AlertIcon size={17} className="mt-1 shrink-0" aria-label="Error" role="img" aria-hidden={false} />
            <span>{rowProblem(record)}</span>
          </span>
        )}
        {record.dismissed ? (
          <button type="button" className="ml-2 align-baseline text-sm font-semibold text-accent no-underline hover:underline" onClick={() => props.handleRecoverRow(record.id)}>
            Recover
          </button>
        ) : null}
      </div>
      <div className="mt-1.5 text-right text-xs tabular-nums text-muted">{formatClockTime(record.createdAt)}</div>
      <div className="history-row-actions absolute right-3 top-3 flex items-center gap-1">
        {success ? (
          <button
            type="button"
            title="Copy text to clipboard"
            aria-label={copied ? 'Copied!' : 'Copy text to clipboard'}
            onClick={() => props.handleCopyText(record.text, record.id)}
            className="flex h-8 min-w-8 items-center justify-center rounded-lg border border-line bg-panel px-1.5 text-xs font-semibold text-muted hover:text-ink"
          >
            {copied ? 'Copied!' : <CopyIcon size={16} />}
          </button>
        ) : null}
        <button
          type="button"
          title="More actions"
          aria-label="More actions"
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={(event) => props.handleToggleMenu(event, record.id)}
          className="flex h-8 w-8 items-center justify-center rounded-lg border border-line bg-panel text-muted hover:text-ink"
        >
          <MoreIcon size={16} />
        </button>
      </div>
      {menuOpen ? <RowMenu record={record} isTranscribing={isTranscribing} actions={props} /> : null}
    </div>
  );
});

function StatisticsCard({ totalWords, calculatedWpm, currentStreak }: Pick<HistoryPageProps, 'totalWords' | 'calculatedWpm' | 'currentStreak'>) {
  const items: [string, string][] = [
    [numberFormat.format(totalWords), 'total words'],
    [numberFormat.format(calculatedWpm), 'wpm'],
    [numberFormat.format(currentStreak), 'day streak'],
  ];
  return (
    <aside className="history-stats rounded-2xl border border-line bg-panel p-5" aria-label="Statistics">
      {items.map(([value, label]) => (
        <div key={label} className="history-stat">
          <div className="font-display italic text-3xl text-ink">{value}</div>
          <div className="text-xs uppercase tracking-wide text-muted">{label}</div>
        </div>
      ))}
    </aside>
  );
}

function EmptyState({ searchQuery }: { searchQuery: string }) {
  const searching = searchQuery.length > 0;
  return (
    <div className="flex flex-col items-center rounded-2xl border border-dashed border-line bg-panel/60 px-6 py-16 text-center">
      <h2 className="text-lg font-semibold text-ink">{searching ? 'No matches found' : 'No transcriptions yet'}</h2>
      <p className="mt-2 max-w-sm text-sm text-muted">
        {searching ? `No records match "${searchQuery}"` : 'Your finished voice dictations will appear right here in real-time.'}
      </p>
    </div>
  );
}

export function HistoryPage(props: HistoryPageProps) {
  const hasHistory = props.transcriptions.length > 0;
  const { setOpenMenuRowId, handleToggleMenu, handleCopyText, handleDismissRow, handleRecoverRow, handleDeleteRow, onRetry, onDownloadAudio } = props;
  const actions = useMemo<RowActions>(
    () => ({ setOpenMenuRowId, handleToggleMenu, handleCopyText, handleDismissRow, handleRecoverRow, handleDeleteRow, onRetry, onDownloadAudio }),
    [setOpenMenuRowId, handleToggleMenu, handleCopyText, handleDismissRow, handleRecoverRow, handleDeleteRow, onRetry, onDownloadAudio],
  );
  return (
    <div className="mx-auto flex w-full max-w-[1100px] flex-col gap-5 px-6 pb-10 pt-6 max-[480px]:px-4">
      <div className="flex items-center gap-3">
        {hasHistory ? (
          <label className="flex h-9 min-w-0 flex-1 items-center gap-2 rounded-xl border border-line bg-panel px-3 text-muted focus-within:border-accent">
            <SearchIcon size={16} />
            <input
              type="search"
              value={props.searchQuery}
              onChange={(event) => props.setSearchQuery(event.target.value)}
              placeholder="Search transcriptions..."
              aria-label="Search transcriptions"
              className="min-w-0 flex-1 bg-transparent text-sm text-ink outline-none placeholder:text-muted"
            />
          </label>
        ) : (
          <div className="flex-1" />
        )}
        <UpdateButton {...props} />
      </div>
      <div className="history-layout">
        <div className="history-list flex min-w-0 flex-col gap-5">
          {props.filteredTranscriptions.length === 0 ? (
            <EmptyState searchQuery={props.searchQuery} />
          ) : (
            DAY_BUCKETS.filter((bucket) => props.grouped[bucket].length > 0).map((bucket) => (
              <section key={bucket} aria-label={bucket}>
                <h2 className="mb-2 px-1 text-xs font-semibold uppercase tracking-wider text-muted">{bucket}</h2>
                <div className="rounded-2xl border border-line bg-panel">
                  {props.grouped[bucket].map((record) => (
                    <HistoryRow
                      key={record.id}
                      record={record}
                      copied={props.copiedRowId === record.id}
                      menuOpen={props.openMenuRowId === record.id}
                      isTranscribing={props.isTranscribing}
                      actions={actions}
                    />
                  ))}
                </div>
              </section>
            ))
          )}
        </div>
        {props.showWordCount && hasHistory ? <StatisticsCard {...props} /> : null}
      </div>
    </div>
  );
}
