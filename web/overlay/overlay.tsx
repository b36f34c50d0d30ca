// Entry of the overlay window's page: mounts its view into #overlay-root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './overlay.css';

// A minimal view for now: the product name on the overlay's pill.
function OverlayWindow() {
  return (
    <div className="flex h-full items-center justify-center rounded-full bg-neutral-900/90 font-sans text-white">
      Quillo
    </div>
  );
}

createRoot(document.getElementById('overlay-root')!).render(
  <StrictMode>
    <OverlayWindow />
  </StrictMode>,
);
