// The navigation: the tab entries of the page table, "Notes" (which opens the notes window, not
// a tab) after "Shortcuts", and "Help" at the foot. In the narrow layout it is a drawer.
import type { ReactNode } from 'react';
import { CloseIcon, HelpIcon, NotesIcon, WaveformIcon } from './icons';
import { MAIN_PAGES, type MainTab } from './pages';

export interface SidebarProps {
  activeTab: MainTab;
  onSelectTab(tab: MainTab): void;
  onOpenNotes(): void;
  showBadge: boolean;
  drawerOpen: boolean;
  onCloseDrawer(): void;
}

export function Badge() {
  return (
    <span className="ml-auto flex h-5 min-w-5 items-center justify-center rounded-full bg-danger px-1.5 text-[11px] font-bold text-on-danger" aria-label="1 notification">
      1
    </span>
  );
}

function Entry({ active, onClick, icon, label, title, children }: { active?: boolean; onClick(): void; icon: ReactNode; label: string; title?: string; children?: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-current={active ? 'page' : undefined}
      onClick={onClick}
      className={`flex h-10 w-full items-center gap-3 rounded-xl px-3 text-left text-[14px] font-semibold ${
        active ? 'bg-panel text-ink shadow-sm' : 'text-muted hover:bg-hover hover:text-ink'
      }`}
    >
      {icon}
      <span>{label}</span>
      {children}
    </button>
  );
}

export function Sidebar({ activeTab, onSelectTab, onOpenNotes, showBadge, drawerOpen, onCloseDrawer }: SidebarProps) {
  const select = (tab: MainTab) => {
    onSelectTab(tab);
    onCloseDrawer();
  };
  const tabEntry = (page: (typeof MAIN_PAGES)[number]) => (
    <Entry key={page.tab} active={activeTab === page.tab} onClick={() => select(page.tab)} icon={page.icon} label={page.label}>
      {page.tab === 'settings' && showBadge ? <Badge /> : null}
    </Entry>
  );
  const [beforeNotes, afterNotes] = [MAIN_PAGES.filter((page) => page.group === 'top'), MAIN_PAGES.filter((page) => page.group === 'after-notes')];
  return (
    <>
      {drawerOpen ? <div className="main-drawer-layer" data-testid="drawer-layer" onClick={onCloseDrawer} /> : null}
      <nav className={`main-sidebar flex flex-col gap-1 border-r border-line bg-sidebar p-3 ${drawerOpen ? 'is-open' : ''}`} aria-label="Main navigation">
        <div className="main-sidebar-head mb-2 flex items-center gap-2 px-2 py-1">
          <WaveformIcon size={18} className="text-accent" />
          <span className="font-display italic text-lg text-ink">Quillo</span>
          <button type="button" title="Close Navigation Menu" aria-label="Close Navigation Menu" onClick={onCloseDrawer} className="ml-auto rounded-lg p-1.5 text-muted hover:bg-hover hover:text-ink">
            <CloseIcon size={16} />
          </button>
        </div>
        {beforeNotes.map(tabEntry)}
        <Entry
          title="Open Notes"
          onClick={() => {
            onOpenNotes();
            onCloseDrawer();
          }}
          icon={<NotesIcon />}
          label="Notes"
        />
        {afterNotes.map(tabEntry)}
        <div className="mt-auto pt-2">
          <Entry active={activeTab === 'help'} onClick={() => select('help')} icon={<HelpIcon />} label="Help" />
        </div>
      </nav>
    </>
  );
}
