// The 38-pixel bar in place of the system title bar (the window has no decorations). The bar's
// background, its logo and the empty stretch move the window; the name and the buttons do not.
import { useEffect, useState } from 'react';
import { DRAG_REGION_ATTRIBUTE, getCurrentWindow, type PageWindow } from '../../shared/bridge';
import { PRODUCT_LINKS, openExternal } from '../../shared/links';
import { CloseIcon, CodeIcon, GlobeIcon, MaximizeIcon, MinimizeIcon, RestoreIcon, WaveformIcon } from './icons';

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };
const ignore = () => undefined;

function openLink(url: string) {
  openExternal(url).catch((error: unknown) => console.error('Opening the address failed:', error));
}

export function MainTitleBar({ pageWindow = getCurrentWindow() }: { pageWindow?: PageWindow }) {
  const [maximized, setMaximized] = useState(false);

  // Asked when first shown and after every resize; a failed question reads as not maximized.
  useEffect(() => {
    let current = true;
    const ask = () =>
      pageWindow.isMaximized().then(
        (answer) => current && setMaximized(answer === true),
        () => current && setMaximized(false),
      );
    void ask();
    const stop = pageWindow.onResized(() => void ask());
    return () => {
      current = false;
      stop();
    };
  }, [pageWindow]);

  const toggleMaximize = () => {
    const next = !maximized;
    (maximized ? pageWindow.unmaximize() : pageWindow.maximize()).catch(ignore);
    setMaximized(next);
  };

  const linkButton = 'flex h-7 items-center gap-1.5 rounded-lg px-2.5 text-xs font-semibold text-muted hover:bg-hover hover:text-ink';
  const windowButton = 'flex h-[38px] w-11 items-center justify-center text-muted hover:bg-hover hover:text-ink';
  return (
    <header className="main-title-bar flex h-[38px] shrink-0 items-center border-b border-line bg-sidebar pl-3 select-none" {...dragRegion}>
      <span className="flex items-center text-accent" {...dragRegion} data-testid="title-logo">
        <WaveformIcon size={18} className="pointer-events-none" />
      </span>
      <span className="ml-2 font-display italic text-[17px] text-ink">Quillo</span>
      <div className="h-full flex-1" {...dragRegion} data-testid="title-stretch" />
      <div className="flex items-center gap-1 pr-2">
        <button type="button" title="View GitHub Repository" className={linkButton} onClick={() => openLink(PRODUCT_LINKS.repository)}>
          <CodeIcon size={14} />
          GitHub
        </button>
        <button type="button" title="Visit Website" className={linkButton} onClick={() => openLink(PRODUCT_LINKS.website)}>
          <GlobeIcon size={14} />
          Website
        </button>
      </div>
      <div className="flex items-center">
        <button type="button" aria-label="Minimize" title="Minimize" className={windowButton} onClick={() => pageWindow.minimize().catch(ignore)}>
          <MinimizeIcon size={15} />
        </button>
        <button type="button" aria-label={maximized ? 'Restore' : 'Maximize'} title={maximized ? 'Restore' : 'Maximize'} className={windowButton} onClick={toggleMaximize}>
          {maximized ? <RestoreIcon size={14} /> : <MaximizeIcon size={13} />}
        </button>
        <button type="button" aria-label="Close" title="Close" className={`${windowButton} hover:!bg-danger hover:!text-on-danger`} onClick={() => pageWindow.hide().catch(ignore)}>
          <CloseIcon size={15} />
        </button>
      </div>
    </header>
  );
}
