// Tells the user, once for each, about saved settings that could not be read and were kept
// aside: the notice stays until its OK is pressed, and is not shown again after that.
import { useState } from 'react';
import { markUnreadableBlobTold, unreadableBlobNotice, untoldUnreadableBlobs, type KeptBlobEntry } from '../../shared/settings/unreadableBlob';
import { ConfirmDialog } from './ConfirmDialog';

function defaultStorage(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

export function UnreadableSettingsNotice({ storage = defaultStorage() }: { storage?: Storage }) {
  const [untold, setUntold] = useState<KeptBlobEntry[]>(() => untoldUnreadableBlobs(storage));
  const current = untold[0];
  if (!current) return null;
  const { title, message } = unreadableBlobNotice(current);
  const acknowledge = () => {
    markUnreadableBlobTold(storage, current.key);
    setUntold((entries) => entries.slice(1));
  };
  return <ConfirmDialog isOpen title={title} message={message} confirmText="OK" onConfirm={acknowledge} />;
}
