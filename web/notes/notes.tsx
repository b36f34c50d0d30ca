// Entry of the notes window's page: mounts its view into #notes-root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { NotesApp } from './window/NotesApp';
import './notes.css';

createRoot(document.getElementById('notes-root')!).render(
  <StrictMode>
    <NotesApp />
  </StrictMode>,
);
