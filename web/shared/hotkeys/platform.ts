// Which desktop the page runs on, from the browser's platform and user-agent texts.
import type { Platform } from './types';

function navigatorTexts(): { platform: string; userAgent: string } | null {
  if (typeof navigator === 'undefined') return null;
  return { platform: navigator.platform ?? '', userAgent: navigator.userAgent ?? '' };
}

function looksLikeMac(texts: { platform: string; userAgent: string }): boolean {
  return texts.platform.startsWith('Mac') || texts.userAgent.includes('Mac OS');
}

// Read afresh on every call; false without a navigator.
export function isMacPlatform(): boolean {
  const texts = navigatorTexts();
  return texts !== null && looksLikeMac(texts);
}

let detected: Platform | undefined;

// Worked out on the first call and kept for the life of the page.
export function detectPlatform(): Platform {
  if (detected) return detected;
  const texts = navigatorTexts() ?? { platform: '', userAgent: '' };
  if (looksLikeMac(texts)) detected = 'macos';
  else if (texts.platform.startsWith('Linux') || texts.userAgent.includes('Linux')) detected = 'linux';
  else detected = 'windows';
  return detected;
}

export function isMacOS(): boolean {
  return detectPlatform() === 'macos';
}
