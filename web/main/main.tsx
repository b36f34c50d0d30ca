// Entry of the main window's page: mounts its view into #root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { startMainAnalytics } from '../shared/analytics';
import { MainRoot } from './MainRoot';
import './main.css';
import { dictationController } from './dictation/pageDictation';
import { useDictation } from './dictation/useDictation';

// The dictation listens for the page's lifetime, the blocked screen's time included: a start
// refused there still answers with its sound and notice.
function PageDictation() {
  useDictation(dictationController);
  return null;
}

// A minimal view for now: the product mark and name on the window's panel. The dictation's status
// goes to the pages once they exist.
function MainWindow() {
  return (
    <div className="flex h-full items-center justify-center gap-4 rounded-2xl bg-white font-sans text-neutral-900">
      <img src="/favicon.svg" alt="" className="size-12" />
      <span className="font-display text-4xl italic">Quillo</span>
    </div>
  );
}

startMainAnalytics();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <PageDictation />
    <MainRoot>
      <MainWindow />
    </MainRoot>
  </StrictMode>,
);
