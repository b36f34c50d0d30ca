// Entry of the notes window's page: mounts its view into #notes-root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { McpIntegrationsPanel } from './integrations';
import './notes.css';

// Until the notes list and editor are in place, the window offers its integrations panel.
function NotesWindow() {
  return (
    <div className="flex h-full flex-col rounded-2xl bg-white font-sans text-neutral-900">
      <McpIntegrationsPanel />
    </div>
  );
}

createRoot(document.getElementById('notes-root')!).render(
  <StrictMode>
    <NotesWindow />
  </StrictMode>,
);
