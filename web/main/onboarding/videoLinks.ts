// The onboarding video, a setting of the build (QUILLO_ONBOARDING_VIDEO_ID): the player is
// embedded from the video service's address, the watch page opens outside the program.
import { serviceAddress } from '../../shared/services';

declare const __QUILLO_ONBOARDING_VIDEO_ID__: string | undefined;

const VIDEO_ID = typeof __QUILLO_ONBOARDING_VIDEO_ID__ === 'string' && __QUILLO_ONBOARDING_VIDEO_ID__ ? __QUILLO_ONBOARDING_VIDEO_ID__ : 'quillo-onboarding';

export function onboardingVideoEmbedUrl(autoplay = false): string {
  return `${serviceAddress('video')}/embed/${encodeURIComponent(VIDEO_ID)}${autoplay ? '?autoplay=1' : ''}`;
}

export const ONBOARDING_VIDEO_WATCH_URL = `https://www.youtube.com/watch?v=${encodeURIComponent(VIDEO_ID)}`;
