// The frame of the main window's pages: the title bar across the top, the sidebar (a drawer in
// the narrow layout) and the workspace with the narrow header, the active page and the start-up
// status pill.
import { useCloseOnEscape } from '../../shared/escape';
import { MainTitleBar } from './MainTitleBar';
import { NarrowHeader } from './NarrowHeader';
import { Sidebar } from './Sidebar';
import { pageOf, type MainPageProps, type MainTab } from './pages';
import './shell.css';

export interface MainShellProps {
  activeTab: MainTab;
  onSelectTab(tab: MainTab): void;
  onOpenNotes(): void;
  drawerOpen: boolean;
  setDrawerOpen(open: boolean): void;
  backendInitializing: boolean;
  pageProps: MainPageProps;
}

export function MainShell({ activeTab, onSelectTab, onOpenNotes, drawerOpen, setDrawerOpen, backendInitializing, pageProps }: MainShellProps) {
  const showBadge = pageProps.preferences.showBadgeInMenu;
  useCloseOnEscape(drawerOpen, () => setDrawerOpen(false));
  return (
    <div className="main-shell flex h-full flex-col overflow-hidden bg-surface font-sans text-ink">
      <MainTitleBar />
      <div className="relative flex min-h-0 flex-1">
        <Sidebar
          activeTab={activeTab}
          onSelectTab={onSelectTab}
          onOpenNotes={onOpenNotes}
          showBadge={showBadge}
          drawerOpen={drawerOpen}
          onCloseDrawer={() => setDrawerOpen(false)}
        />
        <main className="relative flex min-w-0 flex-1 flex-col">
          <NarrowHeader onOpenDrawer={() => setDrawerOpen(true)} showBadge={showBadge && activeTab === 'settings'} />
          <div className="min-h-0 flex-1 overflow-y-auto" data-testid="workspace">
            {pageOf(activeTab).render(pageProps)}
          </div>
          {backendInitializing ? (
            <div
              role="status"
              aria-live="polite"
              className="pointer-events-none absolute right-4 top-3 z-30 flex items-center gap-2 rounded-full border border-line bg-panel px-3 py-1.5 text-xs font-semibold text-muted shadow-md"
            >
              <span className="size-3 animate-spin rounded-full border-2 border-muted border-t-transparent" aria-hidden="true" />
              Backend initializing...
            </div>
          ) : null}
        </main>
      </div>
    </div>
  );
}
