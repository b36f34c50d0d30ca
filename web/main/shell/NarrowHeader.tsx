// The narrow layout's header: the drawer's menu button, the product mark, and the badge while
// the settings tab is on screen.
import { Badge } from './Sidebar';
import { MenuIcon, WaveformIcon } from './icons';

export function NarrowHeader({ onOpenDrawer, showBadge }: { onOpenDrawer(): void; showBadge: boolean }) {
  return (
    <div className="main-narrow-header h-14 shrink-0 items-center gap-3 border-b border-line bg-sidebar px-4">
      <button type="button" title="Open Navigation Menu" aria-label="Open Navigation Menu" onClick={onOpenDrawer} className="rounded-lg p-2 text-ink hover:bg-hover">
        <MenuIcon />
      </button>
      <WaveformIcon size={18} className="text-accent" />
      <span className="font-display italic text-lg text-ink">Quillo</span>
      {showBadge ? (
        <span className="ml-auto">
          <Badge />
        </span>
      ) : null}
    </div>
  );
}
