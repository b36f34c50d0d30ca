// The notes window's header: the active note's tab, status, integrations, pin, import, export
// and the window buttons. The bar is the window's drag region, its buttons are not.
import { useEffect, useRef, useState } from 'react';
import { DRAG_REGION_ATTRIBUTE, getCurrentWindow } from '../../shared/bridge';
import { useCloseOnEscape } from '../../shared/escape';
import type { ExportFormat } from '../model';
import { readStored, storeQuietly, WINDOW_PINNED_KEY } from './windowModel';

const drag = { [DRAG_REGION_ATTRIBUTE]: '' };

interface Props {
  tabTitle: string;
  status: string;
  integrationsOpen: boolean;
  canExport: boolean;
  onNewNote(): void;
  onToggleIntegrations(): void;
  onImport(): void;
  onExport(format: ExportFormat): void;
}

const EXPORT_ENTRIES: { format: ExportFormat; label: string }[] = [
  { format: 'portable', label: 'Quillo portable JSON' },
  { format: 'csv', label: 'CSV' },
  { format: 'pdf', label: 'PDF' },
];

export function NotesHeader({ tabTitle, status, integrationsOpen, canExport, onNewNote, onToggleIntegrations, onImport, onExport }: Props) {
  const [pinned, setPinned] = useState(() => readStored(WINDOW_PINNED_KEY) === 'true');
  const [maximized, setMaximized] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);
  useCloseOnEscape(exportOpen, () => setExportOpen(false));
  const pinnedAtLoad = useRef(pinned);

  useEffect(() => {
    getCurrentWindow().setAlwaysOnTop(pinnedAtLoad.current).catch(() => {});
  }, []);

  const togglePin = () => {
    const previous = pinned;
    const next = !previous;
    setPinned(next);
    storeQuietly(WINDOW_PINNED_KEY, String(next));
    getCurrentWindow()
      .setAlwaysOnTop(next)
      .catch(() => {
        setPinned(previous);
        storeQuietly(WINDOW_PINNED_KEY, String(previous));
      });
  };

  const toggleMaximize = () => {
    const window = getCurrentWindow();
    const wasMaximized = maximized;
    (wasMaximized ? window.unmaximize() : window.maximize()).then(
      () => setMaximized(!wasMaximized),
      () => {},
    );
  };

  const button = 'shrink-0 whitespace-nowrap rounded-md px-2 py-1 text-sm hover:bg-neutral-200 disabled:opacity-40';
  return (
    <header className="notes-header flex h-[44px] shrink-0 items-center gap-2 border-b border-neutral-200 px-3" {...drag}>
      <img src="/favicon.svg" alt="" className="size-5" {...drag} />
      <div className="flex min-w-0 items-center gap-1" {...drag}>
        <span className="notes-tab truncate rounded-md bg-white px-3 py-1 text-sm font-medium" title={tabTitle} {...drag}>
          {tabTitle}
        </span>
        <button type="button" className={button} title="New top-level note (Ctrl+N)" aria-label="New top-level note (Ctrl+N)" onClick={onNewNote}>
          +
        </button>
      </div>
      <div className="flex-1" {...drag} />
      {status !== '' && (
        <span className="notes-status shrink-0 whitespace-nowrap text-xs text-neutral-500" role="status">
          {status}
        </span>
      )}
      <button
        type="button"
        className={button}
        title={integrationsOpen ? 'Close integrations' : 'Open integrations'}
        aria-label={integrationsOpen ? 'Close integrations' : 'Open integrations'}
        onClick={onToggleIntegrations}
      >
        Integrations
      </button>
      <button
        type="button"
        className={button}
        title={pinned ? 'Unpin window from top' : 'Pin window on top'}
        aria-label={pinned ? 'Unpin notes window from top' : 'Pin notes window on top'}
        aria-pressed={pinned}
        onClick={togglePin}
      >
        {pinned ? 'Pinned' : 'Pin'}
      </button>
      <button type="button" className={button} onClick={onImport}>
        Import
      </button>
      <div className="relative">
        <button type="button" className={button} disabled={!canExport} aria-expanded={exportOpen} onClick={() => setExportOpen((open) => !open)}>
          Export
        </button>
        {exportOpen && (
          <div role="menu" className="absolute right-0 z-10 mt-1 flex w-48 flex-col rounded-md border border-neutral-200 bg-white p-1 shadow">
            {EXPORT_ENTRIES.map(({ format, label }) => (
              <button
                key={format}
                type="button"
                role="menuitem"
                className="rounded px-2 py-1 text-left text-sm hover:bg-neutral-100"
                onClick={() => {
                  setExportOpen(false);
                  onExport(format);
                }}
              >
                {label}
              </button>
            ))}
          </div>
        )}
      </div>
      <button type="button" className={button} title="Maximize" aria-label="Maximize" data-maximized={maximized} onClick={toggleMaximize}>
        {maximized ? '❐' : '□'}
      </button>
      <button type="button" className={button} title="Close" aria-label="Close" onClick={() => getCurrentWindow().hide().catch(() => {})}>
        ×
      </button>
    </header>
  );
}
