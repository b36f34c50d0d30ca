// The history rows as drawn: the text each kind of record shows, its menu's entries in order, and
// the retry entry held back while a transcription runs.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TranscriptionRecord } from '../../shared/settings/types';
import { HistoryPage, type HistoryPageProps } from './HistoryPage';
import { filterTranscriptions, groupByDay } from './historyModel';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
});

const record = (id: string, fields: Partial<TranscriptionRecord>): TranscriptionRecord => ({
  id,
  text: '',
  duration: '0:02',
  durationSeconds: 2,
  words: 0,
  createdAt: new Date().toISOString(),
  status: 'success',
  ...fields,
});

async function draw(records: TranscriptionRecord[], overrides: Partial<HistoryPageProps> = {}) {
  const props: HistoryPageProps = {
    transcriptions: records,
    searchQuery: '',
    setSearchQuery: vi.fn(),
    filteredTranscriptions: filterTranscriptions(records, ''),
    grouped: groupByDay(records),
    totalWords: 0,
    calculatedWpm: 0,
    currentStreak: 0,
    copiedRowId: null,
    openMenuRowId: null,
    setOpenMenuRowId: vi.fn(),
    handleToggleMenu: vi.fn(),
    handleCopyText: vi.fn(),
    handleDismissRow: vi.fn(),
    handleRecoverRow: vi.fn(),
    handleDeleteRow: vi.fn(),
    onRetry: vi.fn(),
    onDownloadAudio: vi.fn(),
    showWordCount: true,
    isTranscribing: false,
    updateAvailable: false,
    isCheckingUpdate: false,
    onCheckUpdate: vi.fn(),
    onUpdateNow: vi.fn(),
    ...overrides,
  };
  if (!root) {
    document.body.innerHTML = '<div id="root"></div>';
    root = createRoot(document.getElementById('root')!);
  }
  await act(async () => root!.render(<HistoryPage {...props} />));
  return props;
}

const rowText = (id: string) => document.querySelector(`[data-record-id="${id}"] > div`)?.textContent;
const menuEntries = () => [...document.querySelectorAll('[role="menuitem"]')].map((entry) => [entry.textContent, (entry as HTMLButtonElement).disabled]);

describe('history rows', () => {
  it.each([
    ['a failed record with its error', { status: 'failed', error: 'Microphone stopped responding. Check the device and try again.' }, 'Microphone stopped responding. Check the device and try again.'],
    ['a failed record without one', { status: 'failed' }, 'Transcription failed'],
    ['a cancelled record', { status: 'cancelled', error: 'ignored' }, 'Transcript cancelled'],
    ['a dismissed success', { text: 'Buy milk', dismissed: true }, 'Buy milkRecover'],
    ['a cancelled, dismissed record', { status: 'cancelled', dismissed: true }, 'Transcript cancelledRecover'],
  ] as const)('%s', async (_name, fields, shown) => {
    await draw([record('r', fields as Partial<TranscriptionRecord>)]);
    expect(rowText('r')).toBe(shown);
  });

  it.each([
    ['success', {}, ['Copy Text', 'Retry transcription', 'Download Audio', 'Dismiss transcription', 'Delete record']],
    ['cancelled', { status: 'cancelled' }, ['Recover transcription', 'Download Audio', 'Dismiss transcription', 'Delete record']],
    ['cancelled and dismissed', { status: 'cancelled', dismissed: true }, ['Recover transcription', 'Download Audio', 'Recover transcription', 'Delete record']],
    ['failed and dismissed', { status: 'failed', dismissed: true }, ['Retry transcription', 'Download Audio', 'Recover transcription', 'Delete record']],
  ] as const)('the menu of a %s record', async (_name, fields, entries) => {
    await draw([record('r', { text: 'x', ...(fields as Partial<TranscriptionRecord>) })], { openMenuRowId: 'r' });
    expect(menuEntries().map(([label]) => label)).toEqual(entries);
  });

  it('retry is disabled while a transcription runs; each entry acts on its record and closes the menu', async () => {
    const props = await draw([record('r', { status: 'failed' })], { openMenuRowId: 'r', isTranscribing: true });
    expect(menuEntries()[0]).toEqual(['Retry transcription', true]);
    await act(async () => (document.querySelectorAll('[role="menuitem"]')[2] as HTMLElement).click());
    expect(props.handleDismissRow).toHaveBeenCalledWith('r');
    expect(props.setOpenMenuRowId).toHaveBeenCalledWith(null);
  });

  it('the update button: "Checking.." disabled, "Update" opens the store, "Latest" checks', async () => {
    const update = () => [...document.querySelectorAll('button')].find((button) => /Checking|Update|Latest/.test(button.textContent ?? ''))!;
    await draw([], { isCheckingUpdate: true });
    expect([update().textContent, update().disabled]).toEqual(['Checking..', true]);
    const available = await draw([], { updateAvailable: true });
    await act(async () => update().click());
    expect(available.onUpdateNow).toHaveBeenCalled();
    const latest = await draw([]);
    expect(update().textContent).toBe('Latest');
    await act(async () => update().click());
    expect(latest.onCheckUpdate).toHaveBeenCalled();
  });
});
