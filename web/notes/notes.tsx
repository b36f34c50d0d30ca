// Entry of the notes window's page: mounts its view into #notes-root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './notes.css';

// A minimal view for now: the window's name on its panel.
function NotesWindow() {
  return (
    <div className="flex h-full items-center justify-center rounded-2xl bg-white font-sans text-neutral-900">
      Quillo Notes
    </div>
  );
}

createRoot(document.getElementById('notes-root')!).render(
  <StrictMode>
    <NotesWindow />
  </StrictMode>,
);
