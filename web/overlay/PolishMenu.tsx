// The menu of transforms: choose the active one and switch automatic enhancement.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { applyAndBroadcast, transformsForOverlayMenu, useSettingsStore, type OverlayPlacement } from '../shared/settings';
import { hotkeyText } from './hotkeyText';

export function PolishMenu({ onClose, placement }: { onClose: () => void; placement: OverlayPlacement }) {
  const transforms = useSettingsStore((s) => s.enhancementTransforms);
  const hidden = useSettingsStore((s) => s.hiddenEnhancementTransformIds);
  const activeId = useSettingsStore((s) => s.activeEnhancementTransformId);
  const enabled = useSettingsStore((s) => s.enhancementEnabled);
  const rows = transformsForOverlayMenu(transforms, hidden);
  const choose = (id: string) => (event: ReactMouseEvent) => {
    event.stopPropagation();
    applyAndBroadcast(() => useSettingsStore.getState().selectEnhancementTransform(id));
    onClose();
  };
  const toggleAutoApply = (event: ReactMouseEvent) => {
    event.stopPropagation();
    applyAndBroadcast(() => useSettingsStore.getState().setEnhancementEnabled(!enabled));
  };
  return (
    <div
      className="menu-panel polish-menu overlay-menu-pop"
      role="menu"
      aria-label="Polish menu"
      data-menu-placement={placement}
      data-overlay-hit-region=""
      onMouseDown={(event) => event.stopPropagation()}
    >
      {rows.map((transform) => {
        const active = transform.id === activeId;
        return (
          <button
            type="button"
            role="menuitemradio"
            aria-checked={active}
            key={transform.id}
            className={`menu-row${active ? ' menu-row-active' : ''}`}
            onMouseDown={choose(transform.id)}
          >
            <span className="mic-name">{transform.name}</span>
            {active && <span className="check">✓</span>}
          </button>
        );
      })}
      {rows.length > 0 && <div className="menu-separator" role="separator" />}
      <button type="button" role="menuitemcheckbox" aria-checked={enabled} className="menu-row" onMouseDown={toggleAutoApply}>
        <span>Auto apply</span>
        <span className={`switch${enabled ? ' switch-on' : ''}`} aria-hidden="true" />
      </button>
    </div>
  );
}

function PolishIcon() {
  return (
    <svg viewBox="0 0 12 12" aria-hidden="true">
      <path d="M6 1l1.2 3.3L10.5 5.5 7.2 6.7 6 10 4.8 6.7 1.5 5.5 4.8 4.3z" fill="currentColor" />
    </svg>
  );
}

export function PolishButton(props: {
  isDockExpanded: boolean;
  onMenuToggle: () => void;
  onMenuClosed: () => void;
  openToken: number;
  placement: OverlayPlacement;
}) {
  const { isDockExpanded, onMenuToggle, onMenuClosed, openToken, placement } = props;
  const [open, setOpen] = useState(false);
  const slot = useRef<HTMLDivElement>(null);
  const seenToken = useRef(openToken);
  const polishHotkey = useSettingsStore((s) => s.polishHotkey);
  const label = `Open polish menu (${hotkeyText(polishHotkey)})`;

  useEffect(() => {
    if (!isDockExpanded) setOpen(false);
  }, [isDockExpanded]);

  useEffect(() => {
    if (openToken === seenToken.current) return;
    seenToken.current = openToken;
    if (openToken > 0) setOpen((was) => !was);
  }, [openToken]);

  const firstRender = useRef(true);
  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      return;
    }
    onMenuToggle();
    if (!open) onMenuClosed();
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (!slot.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside, true);
    return () => document.removeEventListener('mousedown', outside, true);
  }, [open]);

  return (
    <div className="dock-button-slot" ref={slot} onMouseEnter={onMenuToggle} onMouseLeave={onMenuToggle}>
      <button
        type="button"
        className="dock-button"
        aria-label={label}
        title={label}
        aria-expanded={open}
        onMouseDown={(event) => {
          if (event.button !== 0) return;
          event.stopPropagation();
          setOpen(!open);
        }}
        onClick={(event) => event.stopPropagation()}
      >
        <PolishIcon />
      </button>
      {open && (
        <div className="beside-button polish-popup">
          <PolishMenu onClose={() => setOpen(false)} placement={placement} />
        </div>
      )}
    </div>
  );
}
