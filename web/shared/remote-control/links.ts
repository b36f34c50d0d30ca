// Opening outside addresses (the store, the support links) and the settings row's time label.
import { PRODUCT_LINKS, openExternal } from '../links';

export { openExternal };

export const SUPPORT_ADDRESS = PRODUCT_LINKS.supportEmail;
export const SUPPORT_LINKS = {
  contact: `https://mail.google.com/mail/?view=cm&fs=1&to=${encodeURIComponent(SUPPORT_ADDRESS)}`,
  github: PRODUCT_LINKS.repository,
  linkedin: 'https://www.linkedin.com/company/quillo-app',
} as const;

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
