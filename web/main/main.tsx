// Entry of the main window's page: mounts its root component into #root, inside the policy
// provider.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RemoteControlProvider } from '../shared/remote-control';
import { MainWindowApp } from './MainWindowApp';
import { dictationController } from './dictation/pageDictation';
import './history/history.css';
import './main.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <RemoteControlProvider>
      <MainWindowApp controller={dictationController} />
    </RemoteControlProvider>
  </StrictMode>,
);
