// Tells the user, once for each, about saved settings that could not be read and were kept
// aside: the notice stays until its OK is pressed, and is not shown again after that.
import { useEffect, useRef, useState } from 'react';
import { markUnreadableBlobTold, unreadableBlobNotice, untoldUnreadableBlobs, type KeptBlobEntry } from '../../shared/settings/unreadableBlob';

function defaultStorage(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

export function UnreadableSettingsNotice({ storage = defaultStorage() }: { storage?: Storage }) {
  const [untold, setUntold] = useState<KeptBlobEntry[]>(() => untoldUnreadableBlobs(storage));
  const okButton = useRef<HTMLButtonElement>(null);
  const current = untold[0];
  useEffect(() => {
    if (current) okButton.current?.focus();
  }, [current]);
  if (!current) return null;
  const { title, message } = unreadableBlobNotice(current);
  const acknowledge = () => {
    markUnreadableBlobTold(storage, current.key);
    setUntold((entries) => entries.slice(1));
  };
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/45 p-6 backdrop-blur-[2px]">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="unreadable-settings-title"
        aria-describedby="unreadable-settings-message"
        className="w-full max-w-[440px] rounded-2xl border border-line bg-panel p-6 text-ink shadow-2xl"
      >
        <h2 id="unreadable-settings-title" className="font-semibold text-lg">
          {title}
        </h2>
        <p id="unreadable-settings-message" className="mt-2 text-sm leading-relaxed text-muted [overflow-wrap:anywhere]">
          {message}
        </p>
        <div className="mt-6 flex">
          <button ref={okButton} type="button" onClick={acknowledge} className="flex-1 rounded-xl bg-accent px-4 py-2.5 text-sm font-semibold text-white hover:bg-accent/90">
            OK
          </button>
        </div>
      </div>
    </div>
  );
}
