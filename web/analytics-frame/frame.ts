// Entry of the analytics frame, shown hidden inside the main page on an origin of its own.
import { startAnalyticsFrame, type FrameLibrary } from '../shared/analytics/frameHost';

declare const __QUILLO_ANALYTICS_FRAME_PARENT__: string;

async function loadLibrary(): Promise<FrameLibrary> {
  const [app, analytics] = await Promise.all([import('firebase/app'), import('firebase/analytics')]);
  return { ...app, ...analytics } as unknown as FrameLibrary;
}

void startAnalyticsFrame(loadLibrary, window.parent, __QUILLO_ANALYTICS_FRAME_PARENT__.split(/\s+/).filter(Boolean));
