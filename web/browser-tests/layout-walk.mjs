// The walk's shared parts (layout-walk-main.test.mjs and layout-walk-notes.test.mjs): every page
// and control of the main window and the notes window, walked in Chromium at the windows' sizes
// in both themes. In each state no text may be cut (layout-audit.mjs says what counts), and
// axe-core finds no contrast failure and no other serious finding. The fixtures are long where
// a person's data is long: names, paths, error messages, model names. Screenshots of each state
// go to QUILLO_SHOTS_DIR when set. The two windows' walks are files of their own, so that each
// runs beside the other files within its time limit.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { startGroqServer } from '../test-servers/groq.mjs';
import { launchBrowser, programPolicy, serveDist } from './harness.mjs';
import { axeFindings, clippedTexts } from './layout-audit.mjs';

const SHOTS = process.env.QUILLO_SHOTS_DIR;
export const THEMES = ['light', 'dark'];
export const GROQ_KEY = 'gsk_layoutWalkKey0123456789';
export const VIDEO_HOST = 'www.youtube-nocookie.com';

// What a walk file's hooks start: the built pages' server, the browser, the speech-service
// stand-in, and an address on which nothing listens.
export const bed = { site: undefined, browser: undefined, groq: undefined, closedAddress: undefined };

// An address on which nothing listens: a loopback port that was just given back.
async function addressWithoutListener() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}`;
}

export function useWalkBed() {
  before(async () => {
    bed.site = await serveDist(undefined, { policy: await programPolicy() });
    bed.browser = await launchBrowser();
    bed.groq = await startGroqServer({ apiKey: GROQ_KEY });
    bed.closedAddress = await addressWithoutListener();
  });
  after(async () => {
    await bed.browser?.close();
    await bed.site?.close();
    await bed.groq?.close();
  });
}

// Collects what the walk finds, state by state, and takes each state's screenshot. Colours do
// not change with the size, so axe-core looks at every state at a window's default size and,
// at the other size, only where that size draws something of its own (`axe: true`).
// Ends a page's context, once no request of the page left loopback and the page logged no problem.
export const closer = (context, outside, problems) => async () => {
  assert.deepEqual(outside, [], 'no request leaves loopback');
  assert.deepEqual(problems, []);
  await context.close();
};

export function walker(windowName, size, theme, { axeByDefault }) {
  const findings = [];
  return {
    findings,
    async check(page, state, { axe = axeByDefault } = {}) {
      const where = `${windowName} ${size} ${theme} ${state}`;
      for (const found of await clippedTexts(page)) findings.push(`${where}: ${found}`);
      if (axe) for (const found of await axeFindings(page)) findings.push(`${where}: ${found}`);
      if (SHOTS) {
        await mkdir(SHOTS, { recursive: true });
        await page.screenshot({ path: join(SHOTS, `${windowName}-${size}-${theme}-${state}.png`) });
      }
    },
  };
}

export const NOW = Date.now();
export const minutesAgo = (minutes) => new Date(NOW - minutes * 60_000).toISOString();
