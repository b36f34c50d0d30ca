// The overlay's root: the frame anchored to the placement's edge, the view of the current state,
// the events it reacts to and the triggers that keep the window fitted to what it shows.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { getCurrentWindow, invoke } from '../shared/bridge';
import { isVerticalPlacement, useSettingsStore } from '../shared/settings';
import {
  cancelDictation,
  finishDictation,
  hideDockForHour,
  openUpdate,
  retryLastAudio,
  startFromDock,
  undoCancel,
  unhideDock,
  watchOverlayTimers,
} from './actions';
import { listenWhileSubscribed, subscribeOverlayEventsToStores } from './events';
import { hotkeyText } from './hotkeyText';
import { scheduleHitRegionSync, setOverlayContainer, syncOverlayBounds } from './layout';
import { OverlayDock } from './OverlayDock';
import { pointerIsOver, watchPointer } from './pointer';
import { CancelledPill, ErrorPill, ProcessingPill, RecordingPill, StartingPill, TransformingPill, UpdatePill } from './Pills';
import { PolishMenu } from './PolishMenu';
import { useShallow } from 'zustand/react/shallow';
import { useOverlayStore } from './store';
import { useDelayedAction } from './useDelayedAction';

const COLLAPSE_DELAY_MS = 100;

export function OverlayApp() {
  // The level changes 60 times a second; the meter reads it itself, so the view does not render for it.
  const overlay = useOverlayStore(useShallow(({ audioLevel: _level, ...shown }) => shown));
  const placement = useSettingsStore((s) => s.overlayPlacement);
  const toggleHotkey = useSettingsStore((s) => s.hotkey);
  const vertical = isVerticalPlacement(placement);
  const [hovered, setHovered] = useState(false);
  const [standalonePolish, setStandalonePolish] = useState(false);
  const [polishMenuOpenToken, setPolishMenuOpenToken] = useState(0);
  const collapse = useDelayedAction(COLLAPSE_DELAY_MS);
  const content = useRef<HTMLDivElement>(null);
  const { state } = overlay;

  useEffect(() => {
    const stopPointer = watchPointer();
    const stopTimers = watchOverlayTimers();
    const stopEvents = subscribeOverlayEventsToStores();
    const stopOwn = listenWhileSubscribed([
      [
        'overlay:open-polish-menu',
        () => {
          invoke('show_overlay').catch(() => {});
          unhideDock();
          setHovered(true);
          collapse.cancel();
          if (useOverlayStore.getState().state === 'idle') {
            useOverlayStore.getState().setMenuOpen(false);
            setPolishMenuOpenToken((token) => token + 1);
          } else {
            setStandalonePolish((open) => !open);
          }
          requestAnimationFrame(() => syncOverlayBounds());
        },
      ],
      ['overlay:hide-for-hour', () => hideDockForHour()],
    ]);
    return () => {
      stopOwn();
      stopEvents();
      stopTimers();
      stopPointer();
    };
  }, []);

  // Back in idle: the standalone menu closes and the dock's counter starts over.
  useEffect(() => {
    if (state === 'idle') setStandalonePolish(false);
    else setPolishMenuOpenToken(0);
  }, [state]);

  useLayoutEffect(() => {
    setOverlayContainer(content.current);
    const element = content.current;
    if (!element) return;
    const observer = new ResizeObserver(() => {
      syncOverlayBounds();
      scheduleHitRegionSync();
    });
    observer.observe(element);
    // The window takes its new size some time after the request: the regions follow it.
    const stopResized = getCurrentWindow().onResized(() => scheduleHitRegionSync());
    // Popups outside the container change size when the page's fonts arrive.
    const fontsLoaded = () => syncOverlayBounds();
    document.fonts?.addEventListener('loadingdone', fontsLoaded);
    return () => {
      document.fonts?.removeEventListener('loadingdone', fontsLoaded);
      observer.disconnect();
      stopResized();
      setOverlayContainer(null);
    };
  }, []);

  const collapseNow = () => {
    setHovered(false);
    useOverlayStore.getState().setMenuOpen(false);
  };
  const pointerOverContent = () => content.current !== null && pointerIsOver(content.current);
  // Collapses as a leave would when the pointer is no longer over the content, unless the dock's
  // polish menu is open (the polish shortcut expands the dock for it wherever the pointer is).
  const settleHover = () => {
    if (pointerOverContent()) return;
    collapse.schedule(() => {
      if (pointerOverContent() || content.current?.querySelector('.dock-bar .polish-menu')) return;
      collapseNow();
    });
  };

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      syncOverlayBounds();
      settleHover();
    });
    return () => cancelAnimationFrame(frame);
  }, [hovered, overlay.menuOpen, state, overlay.dockedHidden, standalonePolish, placement]);

  const onMouseEnter = () => {
    collapse.cancel();
    setHovered(true);
  };
  const onMouseLeave = () => collapse.schedule(collapseNow);
  const onMouseDown = (event: ReactMouseEvent) => {
    if (event.button !== 2 || useOverlayStore.getState().state !== 'idle') return;
    event.preventDefault();
    useOverlayStore.getState().setMenuOpen(true);
  };

  const isDockExpanded = hovered || overlay.menuOpen;
  let view;
  switch (state) {
    case 'idle':
      view = (
        <OverlayDock
          menuOpen={overlay.menuOpen}
          setMenuOpen={overlay.setMenuOpen}
          isDockExpanded={isDockExpanded}
          displayHotkey={hotkeyText(toggleHotkey)}
          startDictation={startFromDock}
          syncOverlayBounds={syncOverlayBounds}
          onPolishMenuClosed={() => requestAnimationFrame(settleHover)}
          dockedHidden={overlay.dockedHidden}
          onHideDock={hideDockForHour}
          polishMenuOpenToken={polishMenuOpenToken}
          placement={placement}
          vertical={vertical}
        />
      );
      break;
    case 'starting':
      view = <StartingPill cancelRec={cancelDictation} vertical={vertical} />;
      break;
    case 'recording':
      view = <RecordingPill cancelRec={cancelDictation} finishRec={finishDictation} vertical={vertical} />;
      break;
    case 'processing':
      view = <ProcessingPill progress={overlay.transcriptionProgress} showLabel={hovered} vertical={vertical} />;
      break;
    case 'transforming':
      view = <TransformingPill transformName={overlay.transformName} />;
      break;
    case 'error':
      view = <ErrorPill transcriptionText={overlay.transcriptionText} retryLastAudio={retryLastAudio} />;
      break;
    case 'update-required':
    case 'update-toast':
      view = (
        <UpdatePill
          isUpdateRequired={state === 'update-required'}
          isUpdateToast={state === 'update-toast'}
          updateTitle={overlay.updateTitle}
          updateMessage={overlay.updateMessage}
          transcriptionText={overlay.transcriptionText}
          openUpdate={openUpdate}
        />
      );
      break;
    case 'cancelled':
      view = <CancelledPill undoCancel={undoCancel} />;
      break;
  }

  return (
    <div className="overlay-frame" data-overlay-placement={placement}>
      <div
        ref={content}
        className="overlay-content"
        onMouseEnter={onMouseEnter}
        onMouseLeave={onMouseLeave}
        onMouseDown={onMouseDown}
        onContextMenu={(event) => event.preventDefault()}
        // The pop animation scales the boxes being measured: measure again once it is over.
        onAnimationEnd={() => scheduleHitRegionSync()}
      >
        {standalonePolish && state !== 'idle' && (
          <div onMouseDown={(event) => event.stopPropagation()}>
            <PolishMenu onClose={() => setStandalonePolish(false)} placement={placement} />
          </div>
        )}
        {view}
      </div>
    </div>
  );
}
