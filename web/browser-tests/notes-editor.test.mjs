// The note editor in Chromium on the built notes page and the real store: typed changes and
// their versions, swaps between notes, the format bar and its prompts, the delete dialog, copy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, eventually, notesTestBed, readStore, sidecarTool, storeNote } from './notes-host.mjs';

const open = notesTestBed();

async function setUp(notes, options) {
  const opened = await open(notes, options);
  await eventually(async () => (await calls(opened.page, 'quillo_notes_list')).length > 0, 'the first load');
  await opened.page.locator('.editor-body').waitFor();
  return opened;
}

const body = (page) => page.locator('.editor-body');
// The window's list as its local mirror holds it.
const listed = (page) => page.evaluate(() => JSON.parse(window.localStorage.getItem('quillo-notes-v2') ?? '[]'));
const listedNote = async (page, id) => (await listed(page)).find((note) => note.id === id);
// The mirror is written a couple of seconds after the last change (and again after the
// rendering that follows it): a row waits well beyond that before it counts as a problem.
const ROW_LIMIT_MS = 20_000;
const activeMarkdown = async (page) => {
  const id = await page.evaluate(() => window.localStorage.getItem('quillo-notes-active'));
  return (await listedNote(page, id))?.markdown.trim();
};
const actions = async (page) => (await calls(page, 'emit')).filter((call) => call.args.event === 'notes:action').map((call) => call.args.payload);

async function typeAtEnd(page, text) {
  await body(page).click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

test('typing rewrites the active version in place, with its rendering and the note\'s title', async () => {
  const { page, folder, warnings } = await setUp([storeNote('a', { markdown: 'Hello', title: 'Greeting' })]);
  await typeAtEnd(page, ' **there**');
  // The rendering comes from a worker, so it may reach notes.json with a later save.
  await eventually(async () => (await readStore(folder))[0]?.html === '<p>Hello <strong>there</strong></p>', 'the typed text rendered in notes.json');
  const [stored] = await readStore(folder);
  assert.equal(stored.versions.length, 1);
  assert.deepEqual(
    { markdown: stored.versions[0].markdown.trim(), title: stored.versions[0].title, html: stored.html },
    { markdown: 'Hello **there**', title: 'Greeting', html: '<p>Hello <strong>there</strong></p>' },
  );
  assert.notEqual(stored.updatedAt, 1_000);
  assert.deepEqual(warnings, []);
});

test('switching notes swaps the content unreported, and Ctrl+Z afterwards brings nothing back', async () => {
  const { page } = await setUp([storeNote('a', { updatedAt: 2_000 }), storeNote('b', { updatedAt: 1_000 })]);
  await page.locator('.notes-row[data-note-id="a"]').click();
  await typeAtEnd(page, ' typed');
  await eventually(async () => (await listedNote(page, 'a'))?.markdown.trim() === 'body of a typed', 'the typed change of a');
  const typedAt = (await listedNote(page, 'a')).updatedAt;
  await page.locator('.notes-row[data-note-id="b"]').click();
  await eventually(async () => (await body(page).textContent()) === 'body of b', 'b in the editor');
  await body(page).click();
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+z');
  await page.locator('.note-title').click();
  assert.equal(await body(page).textContent(), 'body of b');
  const [a, b] = [await listedNote(page, 'a'), await listedNote(page, 'b')];
  assert.deepEqual([a.markdown.trim(), a.updatedAt, b.markdown, b.updatedAt], ['body of a typed', typedAt, 'body of b', 1_000]);
});

// About `kilobytes` KB of headings, marked paragraphs, lists and task lists, ending with a line
// of its own.
function longNote(kilobytes) {
  const section = (i) =>
    [`## Section ${i}`, `Paragraph ${i} with **bold** and a [link](https://example.com/${i}).`, `- item ${i}\n  - nested ${i}`, `- [ ] task ${i}\n- [x] done ${i}`].join('\n\n');
  const parts = [];
  for (let i = 0, size = 0; size < kilobytes * 1024; i += 1) {
    parts.push(section(i));
    size += parts.at(-1).length + 2;
  }
  return `# Long note\n\n${parts.join('\n\n')}\n\nLast line of the note`;
}

test('keys typed while a long note opens land at the caret the keys ask for, whole, once it shows', async () => {
  const long = longNote(600);
  const { page, folder } = await setUp([storeNote('small', { markdown: 'Small note', updatedAt: 2_000 }), storeNote('long', { markdown: long, updatedAt: 1_000 })]);
  // The page's timers stand still from the click on the row until the keys are in, so the rest
  // of the note is still to be read when they come, however fast the machine.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.locator('.notes-row[data-note-id="long"]').click();
  await body(page).locator('h1').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' typed during the opening');
  const loading = await page.evaluate(() => document.querySelector('.editor-body').editor.storage.noteLoading.active);
  assert.equal(loading, true, 'the note was still being read when the keys came');
  await page.clock.resume();
  await eventually(async () => (await activeMarkdown(page))?.endsWith('Last line of the note typed during the opening'), 'the word at the end of the note', 120_000);
  const markdown = await activeMarkdown(page);
  assert.equal(markdown.split('typed during the opening').length, 2);
  assert.ok(markdown.startsWith('# Long note\n\n## Section 0'));
  await eventually(async () => (await readStore(folder)).find((note) => note.id === 'long')?.markdown.trim() === markdown, 'the note in notes.json as the editor has it', 120_000);
});

test('a switch while a long note is being read, to a note of the same text, shows that note whole', async () => {
  const long = longNote(600);
  const { page } = await setUp([
    storeNote('small', { markdown: 'Small note', updatedAt: 3_000 }),
    storeNote('first', { markdown: long, updatedAt: 2_000 }),
    storeNote('copy', { markdown: long, updatedAt: 1_000 }),
  ]);
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.locator('.notes-row[data-note-id="first"]').click();
  await page.locator('.notes-row[data-note-id="copy"]').click();
  await page.clock.resume();
  await eventually(async () => (await body(page).textContent()).endsWith('Last line of the note'), 'the copy shown to its last line', 120_000);
  assert.equal(await body(page).locator('h2').count(), long.split('\n## Section').length - 1);
});

test('a note the editor cannot hold whole gets its first typed change as a new version', async () => {
  const original = '#### Level four\n\n<details><summary>More</summary>hidden</details>\n\nText';
  const { page, folder } = await setUp([storeNote('a', { markdown: original })]);
  await typeAtEnd(page, '!');
  await eventually(async () => (await readStore(folder))[0]?.versions?.length === 2, 'a second version');
  await typeAtEnd(page, '?');
  await eventually(async () => (await readStore(folder))[0].markdown.trim().endsWith('!?'), 'the second change in the new version');
  const [stored] = await readStore(folder);
  assert.equal(stored.versions.length, 2);
  assert.deepEqual([stored.versions[0].kind, stored.versions[0].label], ['typed', 'Typed edits']);
  assert.equal(stored.activeVersionId, stored.versions[0].id);
  assert.equal(stored.versions[1].markdown, original);
});

test('a note that round-trips is typed into in place', async () => {
  const { page, folder } = await setUp([storeNote('a', { markdown: '# Title\n\n- one\n- two\n' })]);
  await typeAtEnd(page, ' more');
  await eventually(async () => (await readStore(folder))[0]?.markdown.trim().endsWith('more'), 'the typed change');
  assert.equal((await readStore(folder))[0].versions.length, 1);
});

test('moving through a note the editor completes (a trailing paragraph after a code block) is no edit', async () => {
  const markdown = 'Intro\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```';
  const { page, folder } = await setUp([storeNote('a', { markdown })]);
  await body(page).click();
  await page.keyboard.press('Control+Home');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Control+End');
  await page.locator('.note-title').fill('Named');
  await eventually(async () => (await readStore(folder))[0]?.title === 'Named', 'the title saved');
  const [stored] = await readStore(folder);
  assert.deepEqual([stored.markdown, stored.versions.length], [markdown, 1]);
});

test('a refresh from the store replaces the content of an unfocused editor without an edit', async () => {
  const { page, folder } = await setUp([storeNote('a')]);
  sidecarTool(folder, 'update_note', { id: 'a', content: 'from the assistant' });
  const storedAt = (await readStore(folder))[0].updatedAt;
  await eventually(async () => (await body(page).textContent()) === 'from the assistant', 'the refresh shown');
  assert.equal((await listedNote(page, 'a')).updatedAt, storedAt);
  assert.equal((await calls(page, 'quillo_notes_save_all')).length, 0);
});

// Each row: what the note holds first (typed, so the editor's own input rules make it), the
// button, the Markdown afterwards and whether the button shows active.
const FORMAT_ROWS = [
  ['word', 'Heading 1', '# word', true],
  ['word', 'Heading 2', '## word', true],
  ['word', 'Heading 3', '### word', true],
  ['# word', 'Paragraph', 'word', true],
  ['word', 'Bold (Ctrl+B)', '**word**', true],
  ['word', 'Italic (Ctrl+I)', '*word*', true],
  ['word', 'Strikethrough', '~~word~~', true],
  ['word', 'Underline (Ctrl+U)', '<u>word</u>', true],
  ['word', 'Inline code', '`word`', true],
  ['word', 'Code block', '```\nword\n```', true],
  ['word', 'Bullet list', '- word', true],
  ['word', 'Numbered list', '1. word', true],
  ['word', 'Checklist', '- [ ] word', true],
  ['word', 'Block quote', '> word', true],
  ['word', 'Indent', 'word', false],
  ['word', 'Outdent', 'word', false],
  ['- **word**', 'Clear formatting', 'word', false],
];

test('format bar: each button\'s Markdown and active mark', async () => {
  const { page } = await setUp([storeNote('a', { markdown: 'start' })]);
  await page.getByRole('button', { name: 'Toggle formatting' }).click();
  const problems = [];
  for (const [start, title, expected, active] of FORMAT_ROWS) {
    await body(page).click();
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Delete');
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Delete');
    await page.keyboard.type(start);
    await page.keyboard.press('Control+a');
    const button = page.getByRole('button', { name: title, exact: true });
    await button.dispatchEvent('mousedown');
    const reached = await eventually(async () => (await activeMarkdown(page)) === expected, `${title} giving ${expected}`, ROW_LIMIT_MS).catch(() => false);
    if (!reached) problems.push(`${title}: ${JSON.stringify(await activeMarkdown(page))}`);
    // The mark follows the caret: inside the word, not the whole document selected.
    await body(page).getByText('word').last().click();
    if (((await button.getAttribute('aria-pressed')) === 'true') !== active) problems.push(`${title}: active ${!active}`);
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('editor-body')), true, `${title} kept the focus`);
  }
  assert.deepEqual(problems, []);
});

test('format bar: Indent and Outdent move a list item, a table and a rule go in', async () => {
  const { page } = await setUp([storeNote('a', { markdown: '' })]);
  await page.getByRole('button', { name: 'Toggle formatting' }).click();
  await body(page).click();
  await page.keyboard.type('- one\ntwo');
  const press = (name) => page.getByRole('button', { name, exact: true }).dispatchEvent('mousedown');
  await press('Indent');
  await eventually(async () => (await activeMarkdown(page)) === '- one\n  - two', 'the item indented');
  await press('Outdent');
  await eventually(async () => (await activeMarkdown(page)) === '- one\n- two', 'the item outdented');
  await page.keyboard.press('Control+End');
  await press('Horizontal rule');
  await press('Table');
  await eventually(async () => /---[\s\S]*\|[^\n]*\|\n\|\s*-+/.test(await activeMarkdown(page)), 'a rule and a table with a header row');
  assert.equal(await page.getByRole('button', { name: 'Table', exact: true }).getAttribute('aria-pressed'), 'true');
});

// Answers the format bar's questions, asked in the page's own dialog, from a queue: null
// cancels with Escape, anything else is typed and sent with Enter. The browser's own prompt
// (titled with the page's address) must never show.
function answerPrompts(page) {
  const queue = [];
  const seen = [];
  const browserPrompts = [];
  page.on('dialog', async (dialog) => {
    browserPrompts.push(dialog.message());
    await dialog.dismiss();
  });
  const answerAll = async () => {
    while (queue.length > 0) {
      const dialog = page.locator('.prompt-dialog [role="dialog"]');
      await dialog.waitFor();
      const asked = await dialog.elementHandle();
      const input = dialog.getByRole('textbox');
      seen.push([await dialog.locator('label').textContent(), await input.inputValue()]);
      const answer = queue.shift();
      if (answer === null || answer === undefined) await input.press('Escape');
      else {
        await input.fill(answer);
        await input.press('Enter');
      }
      // The next question may follow at once in a dialog of its own.
      await page.waitForFunction((element) => !element.isConnected, asked);
    }
  };
  return { queue, seen, browserPrompts, answerAll };
}

const LINK_ROWS = [
  ['cancel keeps the text', 'word', true, [null], 'word'],
  ['an address links the selection', 'word', true, ['https://example.com'], '[word](https://example.com)'],
  ['a javascript: address is refused', 'word', true, ['javascript:alert(1)'], 'word'],
  ['with nothing selected the address goes in as its own link', 'see ', false, ['https://quillo.app/x'], 'see [https://quillo.app/x](https://quillo.app/x)'],
  ['a javascript: address is refused with nothing selected', 'see ', false, ['javascript:alert(1)'], 'see'],
  ['a data: address is refused with nothing selected', 'see ', false, ['data:text/html,<script>alert(1)</script>'], 'see'],
];

test('link prompt: cancel, an address, refused addresses, with and without a selection', async () => {
  const { page } = await setUp([storeNote('a', { markdown: 'x' })]);
  await page.getByRole('button', { name: 'Toggle formatting' }).click();
  const prompts = answerPrompts(page);
  const problems = [];
  for (const [name, start, selectAll, answers, expected] of LINK_ROWS) {
    await body(page).click();
    await page.keyboard.press('Control+a');
    await page.keyboard.type(start);
    if (selectAll) await page.keyboard.press('Control+a');
    prompts.queue.push(...answers);
    await page.getByRole('button', { name: 'Link (Ctrl+K)' }).dispatchEvent('mousedown');
    await prompts.answerAll();
    await body(page).press('Shift');
    const reached = await eventually(async () => (await activeMarkdown(page)) === expected, name, ROW_LIMIT_MS).catch(() => false);
    if (!reached) problems.push(`${name}: ${JSON.stringify(await activeMarkdown(page))}`);
  }
  assert.deepEqual(problems, []);

  // An empty answer on a link takes the link away; the prompt offered the link's address.
  await body(page).click();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('word');
  await page.keyboard.press('Control+a');
  prompts.queue.push('https://example.com');
  await page.getByRole('button', { name: 'Link (Ctrl+K)' }).dispatchEvent('mousedown');
  await prompts.answerAll();
  await eventually(async () => (await activeMarkdown(page)) === '[word](https://example.com)', 'the link');
  await page.keyboard.press('ArrowLeft');
  prompts.queue.push('');
  await page.getByRole('button', { name: 'Link (Ctrl+K)' }).dispatchEvent('mousedown');
  await prompts.answerAll();
  await eventually(async () => (await activeMarkdown(page)) === 'word', 'the link removed');
  assert.equal(prompts.seen.at(-1)[1], 'https://example.com');
  assert.deepEqual(prompts.browserPrompts, []);
});

test('image prompts: cancel, an empty alt text and an alt text', async () => {
  const { page } = await setUp([storeNote('a', { markdown: 'x' })]);
  await page.getByRole('button', { name: 'Toggle formatting' }).click();
  const prompts = answerPrompts(page);
  const image = () => page.getByRole('button', { name: 'Image', exact: true }).dispatchEvent('mousedown');
  await body(page).click();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('pic ');
  prompts.queue.push(null);
  await image();
  await prompts.answerAll();
  prompts.queue.push('');
  await image();
  await prompts.answerAll();
  prompts.queue.push('https://example.com/a.png', '');
  await image();
  await prompts.answerAll();
  await eventually(async () => (await activeMarkdown(page)) === 'pic ![Image](https://example.com/a.png)', 'the image with the alt text "Image"');
  prompts.queue.push('https://example.com/b.png', 'Cat');
  await image();
  await prompts.answerAll();
  await eventually(async () => (await activeMarkdown(page)).endsWith('![Cat](https://example.com/b.png)'), 'the image with its alt text');
  assert.deepEqual(
    prompts.seen.map(([message]) => message),
    ['Enter image URL:', 'Enter image URL:', 'Enter image URL:', 'Enter alt text:', 'Enter image URL:', 'Enter alt text:'],
  );
  assert.deepEqual(prompts.browserPrompts, []);
});

test('delete dialog: its line for 0, 1 and 2 sub-notes, and a deletion that keeps the children', async () => {
  const { page, folder } = await setUp([
    storeNote('p', { title: 'Parent', updatedAt: 5_000 }),
    storeNote('c1', { parentId: 'p', title: 'First child', updatedAt: 4_000 }),
    storeNote('c2', { parentId: 'p', title: 'Second child', updatedAt: 3_000 }),
    storeNote('g', { parentId: 'c1', title: 'Grandchild', updatedAt: 2_000 }),
  ]);
  const row = (id) => page.locator(`.notes-row[data-note-id="${id}"]`);
  // A click on a row with children also opens or closes its branch.
  const line = async (id) => {
    await row(id).click();
    await page.getByRole('button', { name: 'Delete note' }).click();
    const dialog = page.getByRole('dialog', { name: 'Are you sure you want to delete this note?' });
    return { dialog, text: await dialog.locator('p').textContent() };
  };
  const parent = await line('p');
  assert.equal(parent.text, '2 subnotes will be kept and moved up one level.');
  await parent.dialog.getByRole('button', { name: 'Cancel' }).click();
  await row('p').click();
  const child = await line('c1');
  assert.equal(child.text, '1 subnote will be kept and moved up one level.');
  await child.dialog.getByRole('button', { name: 'Close' }).click();
  await row('c1').click();
  const leaf = await line('g');
  assert.equal(leaf.text, 'Once deleted it cannot be recovered');
  await leaf.dialog.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await page.getByRole('dialog').count(), 0);

  const again = await line('p');
  await again.dialog.getByRole('button', { name: 'Yes, delete it' }).click();
  await eventually(async () => (await readStore(folder)).length === 3, 'the deletion saved');
  const stored = Object.fromEntries((await readStore(folder)).map((note) => [note.id, note.parentId ?? null]));
  assert.deepEqual(stored, { c1: null, c2: null, g: 'c1' });
  assert.equal(await page.locator('.notes-row[aria-current="true"]').getAttribute('data-note-id'), 'c1');
  assert.deepEqual((await actions(page)).at(-1), { action: 'delete', outcome: 'success' });
});

test('copy writes the active version and shows "Copied"; a refused write leaves "Copy"', async () => {
  const { page, context } = await setUp([storeNote('a', { markdown: 'copy me' })]);
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await typeAtEnd(page, ' now');
  await page.getByRole('button', { name: 'Copy', exact: true }).click();
  await eventually(async () => (await page.getByRole('button', { name: 'Copied', exact: true }).count()) === 1, '"Copied"');
  assert.equal((await page.evaluate(() => navigator.clipboard.readText())).trim(), 'copy me now');
  await eventually(async () => (await page.getByRole('button', { name: 'Copy', exact: true }).count()) === 1, '"Copy" again', 5_000);

  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
  });
  await page.getByRole('button', { name: 'Copy', exact: true }).click();
  await page.getByRole('button', { name: 'Version history' }).click();
  assert.equal(await page.getByRole('button', { name: 'Copied', exact: true }).count(), 0);
});
