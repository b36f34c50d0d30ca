// The full-window card shown instead of the main window's pages while dictation is held back.
import { DEFAULT_MAINTENANCE_MESSAGE, DEFAULT_MAINTENANCE_TITLE, DEFAULT_UPDATE_REQUIRED_MESSAGE, DEFAULT_UPDATE_REQUIRED_TITLE } from './evaluate';
import { openExternal, SUPPORT_LINKS } from './links';
import { useRemoteControl } from './provider';
import './remoteBlocked.css';

function WrenchIcon() {
  return (
    <svg viewBox="0 0 24 24" width="40" height="40" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M14.7 6.3a4 4 0 0 0-5.4 5.1L3.5 17.2a1.8 1.8 0 0 0 2.5 2.5l5.8-5.8a4 4 0 0 0 5.1-5.4l-2.6 2.6-2.3-.6-.6-2.3z" />
    </svg>
  );
}

function DownloadIcon() {
  return (
    <svg viewBox="0 0 24 24" width="40" height="40" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M12 3v12m0 0-5-5m5 5 5-5M4 19h16" />
    </svg>
  );
}

export function RemoteBlockedScreen() {
  const { evaluation, isRefreshing, refreshNow, openStore } = useRemoteControl();
  const maintenance = evaluation.action === 'maintenance_block';
  const title = evaluation.title ?? (maintenance ? DEFAULT_MAINTENANCE_TITLE : DEFAULT_UPDATE_REQUIRED_TITLE);
  const message = evaluation.message ?? (maintenance ? DEFAULT_MAINTENANCE_MESSAGE : DEFAULT_UPDATE_REQUIRED_MESSAGE);
  const link = (url: string) => (event: { preventDefault(): void }) => {
    event.preventDefault();
    void openExternal(url).catch(() => undefined);
  };
  return (
    <div className="remote-blocked-screen">
      <div className="remote-blocked-card" role="alert">
        <div className="remote-blocked-icon">{maintenance ? <WrenchIcon /> : <DownloadIcon />}</div>
        <h1 className="remote-blocked-title">{title}</h1>
        <p className="remote-blocked-message">{message}</p>
        <div className="remote-blocked-actions">
          {evaluation.action === 'hard_update_block' && evaluation.storeUrl ? (
            <button type="button" className="remote-blocked-btn remote-blocked-btn-primary" onClick={() => void openStore()}>
              Update Now
            </button>
          ) : null}
          <button
            type="button"
            className="remote-blocked-btn remote-blocked-btn-secondary"
            disabled={isRefreshing}
            onClick={() => void refreshNow({ forceNetwork: true })}
          >
            {isRefreshing ? (
              <>
                <span className="remote-blocked-spinner" aria-hidden="true" />
                Retrying...
              </>
            ) : (
              'Retry'
            )}
          </button>
        </div>
        <div className="remote-blocked-support">
          <a href={SUPPORT_LINKS.contact} onClick={link(SUPPORT_LINKS.contact)}>
            Contact Support
          </a>
          <a href={SUPPORT_LINKS.github} onClick={link(SUPPORT_LINKS.github)}>
            GitHub
          </a>
          <a href={SUPPORT_LINKS.linkedin} onClick={link(SUPPORT_LINKS.linkedin)}>
            LinkedIn
          </a>
        </div>
      </div>
    </div>
  );
}
