// Entry of the overlay window's page: mounts its view into #overlay-root and takes the
// transforms other windows change.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { listenForSettingsChanges } from '../shared/settings';
import { OverlayApp } from './OverlayApp';
import './overlay.css';

listenForSettingsChanges();

createRoot(document.getElementById('overlay-root')!).render(
  <StrictMode>
    <OverlayApp />
  </StrictMode>,
);
