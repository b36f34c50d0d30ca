// The notes window walked at its default 780 x 580 and at its minimum, in both themes, panel by
// panel (layout-walk.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { guardLoopback } from './harness.mjs';
import { fakeBridge } from './fake-bridge.mjs';
import { bed, closer, NOW, THEMES, useWalkBed, walker } from './layout-walk.mjs';

useWalkBed();

// The notes window's minimum size, as the window definitions give it (start-up and re-created).
const NOTES_MINIMUM = { width: 640, height: 480 };
const NOTES_SIZES = [
  ['780x580', { width: 780, height: 580 }],
  [`${NOTES_MINIMUM.width}x${NOTES_MINIMUM.height}`, NOTES_MINIMUM],
];

const storeNote = (id, fields) => ({ id, markdown: `body of ${id}`, createdAt: NOW - 3_600_000, updatedAt: NOW - 60_000, ...fields });
const NOTES = [
  storeNote('plan', {
    title: 'Quarterly planning with the Leipzig and Rotterdam offices',
    markdown:
      '# Plan for the quarter\n\nSend the quarterly report to Dana before Friday, and ask whether the revised figures reach the board.\n\n- [ ] Book the train to Leipzig\n- [x] Water the plants\n\n> Keep the minutes short.',
    pinnedAt: NOW - 120_000,
  }),
  storeNote('child', { parentId: 'plan', title: 'Decisions of the weekly planning call and who follows up on each' }),
  storeNote('plain', { markdown: 'A note without a title whose first line is long enough to be cut in the tree' }),
];
const NOTES_SETTINGS = {
  groqEnhancementModel: 'meta-llama/llama-4-maverick-17b-128e-instruct',
  enhancementTransforms: [
    { id: 'polish', name: 'Polish', description: 'Remove hesitation and make dictated speech smooth and refined.', mode: 'polish', builtin: true, showInOverlayMenu: true },
    { id: 'minutes', name: 'Meeting minutes for the weekly planning call', description: 'Numbered decisions, owners and dates.', mode: 'custom', builtin: false, prompt: 'Rewrite as minutes.', showInOverlayMenu: true },
  ],
};
// Where the program's files lie on a person's machine, at their full length.
const MCP_INFO = (port, host) => ({
  httpUrl: `http://127.0.0.1:${port}/mcp`,
  httpPort: port,
  stdioCommand: '/home/dana/.local/share/quillo/binaries/quillo-notes-mcp-server',
  stdioArgs: ['serve', '--stdio'],
  notesPath: '/home/dana/.local/share/Quillo/notes.json',
  readWriteEnabled: false,
  host,
});

async function openNotes(viewport, theme, { notes = NOTES, info }) {
  const context = await bed.browser.newContext({ viewport, locale: 'en-US' });
  const outside = await guardLoopback(context);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.addInitScript(
    ({ groqUrl }) => {
      if (window === window.top) window.__QUILLO_SERVICE_ADDRESSES__ = Object.freeze({ groq: groqUrl });
    },
    { groqUrl: bed.groq.url },
  );
  await page.addInitScript(
    fakeBridge({
      windowLabel: 'notes',
      answers: {
        quillo_notes_revision: { revision: 'r1' },
        quillo_notes_list: { notes, nextCursor: null, schemaVersion: 2 },
        quillo_notes_mcp_info: (_args, data) => structuredClone(data),
        quillo_notes_set_mcp_read_write: (args, data) => {
          data.readWriteEnabled = args.enabled;
          return { readWriteEnabled: args.enabled, httpPort: data.httpPort };
        },
        quillo_notes_set_mcp_port: (args, data) => {
          data.httpPort = args.port;
          data.httpUrl = `http://127.0.0.1:${args.port}/mcp`;
          return { readWriteEnabled: data.readWriteEnabled, httpPort: args.port };
        },
      },
      protectedKeys: { apiKey: 'gsk_notTheKeyTheServiceKnows42' },
      data: info,
    }),
  );
  await page.addInitScript(
    ({ settings, theme }) => {
      if (window !== window.top || sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('quillo-store', JSON.stringify({ state: { ...settings, themeMode: theme }, version: 0 }));
    },
    { settings: NOTES_SETTINGS, theme },
  );
  await page.goto(`${bed.site.origin}/notes.html`);
  return { page, done: closer(context, outside, problems) };
}

async function walkNotes(page, walk) {
  await page.locator('.notes-row[data-note-id="plain"]').waitFor();
  await page.locator('.notes-row[data-note-id="plan"]').click();
  await page.locator('.editor-body').waitFor();
  await walk.check(page, 'note');
  await page.getByRole('button', { name: 'Toggle transforms' }).click();
  await page.locator('.transforms-input').fill('Shorten it to three sentences and keep the dates');
  await page.locator('.transforms-input').press('Enter');
  await page.locator('.transforms-status.is-error').waitFor();
  await walk.check(page, 'transforms');
  await page.getByRole('button', { name: 'Toggle formatting' }).click();
  await walk.check(page, 'formatting');
  await page.getByRole('button', { name: 'Version history' }).click();
  await walk.check(page, 'versions');
  await page.getByRole('dialog', { name: 'Versions' }).getByRole('button', { name: 'Close' }).click();
  await page.getByRole('button', { name: 'Export' }).click();
  await walk.check(page, 'export-menu');
  await page.getByRole('button', { name: 'Export' }).click();
  await page.getByRole('button', { name: 'Delete note' }).click();
  await walk.check(page, 'delete-dialog');
  await page.getByRole('button', { name: 'Cancel' }).click();
  await page.locator('input[type="file"]').setInputFiles([
    { name: 'first.md', mimeType: 'text/markdown', buffer: Buffer.from('# Imported from a file\n\nWith a body.') },
    { name: 'second.md', mimeType: 'text/markdown', buffer: Buffer.from('# Another one') },
  ]);
  await page.getByRole('status').filter({ hasText: 'Imported 2 notes' }).waitFor();
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(['# dropped'], 'dropped.md', { type: 'text/markdown' }));
    document.getElementById('notes-root').firstElementChild.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer }));
  });
  await page.getByText('Drop notes to import').waitFor();
  await walk.check(page, 'importing');
  await page.evaluate(() => document.getElementById('notes-root').firstElementChild.dispatchEvent(new DragEvent('dragleave', { bubbles: true, relatedTarget: null })));
  await page.getByPlaceholder('Search notes...').fill('nothing is called like this');
  await page.getByText('No results').waitFor();
  await page.getByRole('button', { name: 'Collapse Notes' }).click();
  await walk.check(page, 'collapsed-no-results');
  await page.getByRole('button', { name: 'Collapse Notes' }).click();
}

async function walkIntegrations(page, walk, state) {
  await page.getByRole('button', { name: 'Open integrations' }).click();
  await page.locator('[data-status]:not([data-status="checking"])').waitFor();
  const ids = await page.$$eval('[data-client-id]', (buttons) => buttons.map((button) => button.dataset.clientId));
  for (const id of ids) {
    await page.click(`[data-client-id="${id}"]`);
    // Contrast does not change from one client to the next: axe looks at the first.
    await walk.check(page, `integrations-${state}-${id}`, id === ids[0] ? {} : { axe: false });
  }
  await page.getByRole('button', { name: 'Close integrations' }).click();
}

for (const [size, viewport] of NOTES_SIZES) {
  for (const theme of THEMES) {
    test(`notes window ${size} ${theme}: nothing cut, contrast and axe findings in every panel`, async () => {
      const walk = walker('notes', size, theme, { axeByDefault: size === NOTES_SIZES[0][0] });
      const port = Number(new URL(bed.closedAddress).port);
      const empty = await openNotes(viewport, theme, { notes: [], info: MCP_INFO(port, { state: 'listening', port, instance: 'run-1' }) });
      await empty.page.getByText('No notes yet').waitFor();
      await walk.check(empty.page, 'empty');
      await empty.done();

      const filled = await openNotes(viewport, theme, { info: MCP_INFO(port, { state: 'listening', port, instance: 'run-1' }) });
      await walkNotes(filled.page, walk);
      await walkIntegrations(filled.page, walk, 'offline');
      await filled.done();

      const held = await openNotes(viewport, theme, {
        info: MCP_INFO(47843, { state: 'port-held', port: 47843, instance: 'run-1', error: 'Address already in use' }),
      });
      await held.page.locator('.notes-row').first().waitFor();
      await held.page.getByRole('button', { name: 'Open integrations' }).click();
      await held.page.getByRole('button', { name: 'Read-only' }).click();
      await held.page.locator('#mcp-http-port').fill('47900');
      await held.page.getByRole('button', { name: 'Save port' }).click();
      await held.page.getByText('Saved. Restart Quillo for the HTTP server to bind to this port.').waitFor();
      await walk.check(held.page, 'integrations-port-held');
      await held.done();

      assert.deepEqual(walk.findings, []);
    });
  }
}
