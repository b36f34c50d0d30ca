// Opening outside addresses (the store, the support links) and the settings row's time label.
import { isInsideApp, openUrl } from '../bridge';

export const SUPPORT_ADDRESS = 'support@quillo.app';
export const SUPPORT_LINKS = {
  contact: `https://mail.google.com/mail/?view=cm&fs=1&to=${encodeURIComponent(SUPPORT_ADDRESS)}`,
  github: 'https://github.com/quillo-app',
  linkedin: 'https://www.linkedin.com/company/quillo-app',
} as const;

// With the system's default handler inside the desktop program, else in a new tab.
export async function openExternal(url: string): Promise<void> {
  if (isInsideApp()) await openUrl(url);
  else window.open(url, '_blank', 'noopener,noreferrer');
}

export async function openStoreUrl(url: string | null): Promise<boolean> {
  if (!url) return false;
  try {
    await openExternal(url);
    return true;
  } catch {
    console.warn('[RemoteControl] Failed to open URL.');
    return false;
  }
}

export function lastCheckedLabel(at: number | null): string {
  if (at === null) return 'Not checked yet';
  return new Date(at).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
}
