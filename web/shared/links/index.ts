// The outside addresses the pages show, all settings of the build: the product's repository and
// website, the support contact (the same recipient the native support e-mail goes to) and the
// speech provider's key console. Inside the desktop program every outside address, mailto: too,
// opens with the system's handler (a plain link would take the window away from its page);
// outside it, in a new tab.
import { isInsideApp, openUrl } from '../bridge';

export interface ProductLinks {
  repository: string;
  website: string;
  supportEmail: string;
  keyConsole: string;
}

declare const __QUILLO_PRODUCT_LINKS__: Partial<ProductLinks> | undefined;

const BUILT: Partial<ProductLinks> = typeof __QUILLO_PRODUCT_LINKS__ === 'object' && __QUILLO_PRODUCT_LINKS__ ? __QUILLO_PRODUCT_LINKS__ : {};

export const PRODUCT_LINKS: Readonly<ProductLinks> = Object.freeze({
  repository: BUILT.repository || 'https://github.com/quillo-app',
  website: BUILT.website || 'https://quillo.app',
  supportEmail: BUILT.supportEmail || 'support@quillo.app',
  keyConsole: BUILT.keyConsole || 'https://console.groq.com/keys',
});

export function mailtoAddress(address: string): string {
  return `mailto:${address}`;
}

export async function openExternal(url: string): Promise<void> {
  if (isInsideApp()) await openUrl(url);
  else window.open(url, '_blank', 'noopener,noreferrer');
}

// For link elements: the press opens the address as above and never navigates the window.
export function openExternalOnClick(url: string): (event: { preventDefault(): void }) => void {
  return (event) => {
    event.preventDefault();
    openExternal(url).catch((error: unknown) => console.error('Opening the address failed:', error));
  };
}
