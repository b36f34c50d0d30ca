// The note editor as a person at the keyboard meets it: the program itself (build/quillo, its
// notes window in WebKitGTK, the real store) on a private X display, against the floor, a bare
// editor with the same extensions, style sheet and fonts in the same WebKitGTK (the program's
// own framework, build/bench/editor_floor_host), in a window of the same size.
//
// Method. Keys go in through XTest; a key's time is from its press to the first repaint of the
// window that XDamage reports after it (build/bench/editor_paint_probe). The caret does not blink
// (gtk-cursor-blink off in the private home), so a repaint is the key's. Each run types KEYS keys
// at the end of a note (x, a space every tenth; 120 ms after each repaint, 450 ms after every
// eighth key, so that the window's work after a pause in typing meets the next key), first in one
// of the two, then in the other, the order alternating from run to run; a run's ratio is the
// notes window's median over the floor's. A switch's time is from the click on the note's row in
// the sidebar to the first repaint after which both the header's tab and the first lines of the
// editor show other pixels than before; each run opens the small note, then the note measured.
// Typing starts only once the note is whole: Ctrl+End, which the notes page holds until then,
// has scrolled the first lines away (its time to that is the table's "end shown" column).
//
// Figures, 17 Dec 2026, 7 paired runs of 30 keys, WebKitGTK 2.50.6 on Xvfb, pinned to two of the
// machine's eight cores (Xeon 2.60 GHz) while other work ran on the rest (load average 7.8 at
// the start, 5.3 at the end), in a private network and /tmp:
//   | note | switch min / median / max | Ctrl+End → end shown, median (max) | key → paint median (p90) | floor | ratio min / median / max |
//   | 20 KB | 327 / 8710 / 13266 ms | 12 (27) ms | 18 (36) ms | 14 (26) ms | 1.06× / 1.24× / 1.92× |
//   | 200 KB | 202 / 325 / 351 ms | 2641 (3525) ms | 94 (145) ms | 70 (81) ms | 1.11× / 1.34× / 1.59× |
//   | 1 MB | 30 / 197 / 219 ms | 7366 (8380) ms | 507 (1592) ms | 337 (693) ms | 1.11× / 1.35× / 3.16× |
// These runs clicked the small note without waiting for it to show (it does now). From the
// second run on the note before the 20 KB one was the 1 MB note just typed into, and the window
// is held for seconds after it is left: the 20 KB switches (5.4–13.3 s from run 2 on, 327 ms in
// run 1) are that wait, and the 1 MB minimum of 30 ms is the small note's late paint taken for
// the switch. Three runs after the change (same day, load average 4.0 to 4.3):
//   | 20 KB | 247 / 256 / 8559 ms | 11 (327) ms | 17 (26) ms | 12 (20) ms | 1.37× / 1.43× / 1.58× |
//   | 200 KB | 191 / 290 / 325 ms | 2824 (2968) ms | 80 (114) ms | 61 (72) ms | 0.63× / 1.37× / 1.51× |
//   | 1 MB | 195 / 197 / 227 ms | 7194 (8780) ms | 740 (1899) ms | 325 (703) ms | 0.87× / 1.24× / 5.58× |
// There the small note showed within a second of its click in run 2 and the 20 KB switch after
// it still took 8.6 s: the hold comes a few seconds after a long edited note is left, not at the
// click (in run 3 the small note itself took 5.6 s). It is not the native save: the same save of
// a 1 MB note through the command host takes 33–59 ms. The notes window shows a long note at once
// (1 MB median 197 ms, 200 KB 290–325 ms) but is still reading it seconds later (end shown 2.6–
// 2.8 s at 200 KB, 7.2–7.4 s at 1 MB after the switch and a click).
//
// Run from web/ after `make build` and
// `cmake --build build --target editor_floor_host editor_paint_probe`:
//   node ../bench/notes_editor_bench.mjs [--runs 7] [--keys 30] [--sizes 20,200,1000]
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { pathToFileURL } from 'node:url';

const root = join(import.meta.dirname, '..');
const build = join(root, 'build');
const probe = join(build, 'bench', 'editor_paint_probe');
const floorHost = join(build, 'bench', 'editor_floor_host');
const quillo = join(build, 'quillo');

const option = (name, fallback) => {
  const index = process.argv.indexOf(`--${name}`);
  return index >= 0 ? process.argv[index + 1] : fallback;
};
const RUNS = Number(option('runs', '7'));
const KEYS = Number(option('keys', '30'));
const SIZES = option('sizes', '20,200,1000').split(',').map(Number);
const NOTES_TITLE = 'Quillo Notes';
const FLOOR_TITLE = 'Editor floor';

for (const file of [probe, floorHost, quillo]) {
  if (!existsSync(file)) throw new Error(`build first: ${file} is missing`);
}

// A note of about `kilobytes` KB: headings, paragraphs with marks and links, lists, task lists.
function noteOf(kilobytes, title) {
  const section = (i) =>
    [
      `## Section ${i}`,
      `Paragraph ${i} with **bold**, *italic* and a [link](https://example.com/${i}) among plain words that fill the line.`,
      `- item one of ${i}\n- item two with \`code\`\n  - nested item`,
      `- [ ] task ${i}\n- [x] done ${i}`,
    ].join('\n\n');
  const parts = [];
  for (let i = 0, size = 0; size < kilobytes * 1024; i += 1) {
    parts.push(section(i));
    size += parts.at(-1).length + 2;
  }
  return `# ${title}\n\n${parts.join('\n\n')}\n\nLast line of the note`;
}

const work = mkdtempSync(join(tmpdir(), 'quillo-editor-bench-'));
const home = join(work, 'home');
const env = {
  ...process.env,
  HOME: home,
  XDG_CONFIG_HOME: join(home, '.config'),
  XDG_DATA_HOME: join(home, '.local', 'share'),
  XDG_CACHE_HOME: join(home, '.cache'),
  XDG_RUNTIME_DIR: join(work, 'runtime'),
  NO_AT_BRIDGE: '1',
  QUILLO_NOTES_MCP_PORT: '0',
};
delete env.DBUS_SESSION_BUS_ADDRESS;
for (const folder of [env.XDG_CONFIG_HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_RUNTIME_DIR, join(env.XDG_CONFIG_HOME, 'gtk-3.0')]) mkdirSync(folder, { recursive: true, mode: 0o700 });
// A caret that blinks repaints by itself.
writeFileSync(join(env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink = false\n');

const children = [];
function start(command, args, extraEnv = {}) {
  const child = spawn(command, args, { env: { ...env, ...extraEnv }, stdio: ['ignore', 'ignore', 'pipe'] });
  child.stderr.resume();
  children.push(child);
  return child;
}
async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await Promise.race([ended, sleep(5000).then(() => child.kill('SIGKILL'))]);
}

function run(command, args) {
  const result = spawnSync(command, args, { env, encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.stderr || result.status}`);
  return result.stdout;
}
const probeRun = (title, ...args) => run(probe, [title, ...args.map(String)]);
const times = (output) => output.split('\n').filter(Boolean).map(Number);

async function until(what, check, seconds = 60) {
  for (const deadline = Date.now() + seconds * 1000; Date.now() < deadline; await sleep(200)) if (check()) return;
  throw new Error(`timed out waiting for ${what}`);
}
const windowShows = (title) => spawnSync(probe, [title, 'wait'], { env }).status === 0;

// Where things are in a window of the notes page, in its pixels (the page's fixed layout).
const LAYOUT = {
  row: (index) => [150, 158 + 44 * index], // the sidebar's rows, below its buttons and search box
  editorText: [560, 130], // inside the editor's first lines
  tab: '60,8,220,28', // the header's tab with the note's name
  firstLines: '300,100,460,60', // the editor's first lines
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p90 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.9))];
const summary = (values) => ({ min: Math.min(...values), median: median(values), max: Math.max(...values) });
const ms = (value) => `${value.toFixed(0)} ms`;

// The floor page, built from bench/editor-floor with the notes page's style sheet and fonts.
const fromWeb = createRequire(join(root, 'web', 'package.json'));
const { build: viteBuild } = await import(pathToFileURL(fromWeb.resolve('vite')).href);
const tailwind = (await import(pathToFileURL(fromWeb.resolve('@tailwindcss/vite')).href)).default;
const floorDir = join(work, 'floor');
await viteBuild({
  root: join(import.meta.dirname, 'editor-floor'),
  configFile: false,
  logLevel: 'error',
  publicDir: join(root, 'web', 'public'),
  plugins: [tailwind()],
  build: { outDir: floorDir, emptyOutDir: true },
  resolve: { alias: { '@tiptap': join(root, 'web', 'node_modules', '@tiptap') } },
});

let display;
try {
  // A display another server holds, here or in another mount namespace: clients try the
  // abstract socket first, which all namespaces share.
  const abstractSockets = readFileSync('/proc/net/unix', 'utf8');
  const taken = (number) =>
    existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`) || abstractSockets.includes(`@/tmp/.X11-unix/X${number}\n`);
  for (display = 90; taken(display); display += 1);
  env.DISPLAY = `:${display}`;
  // Neither TCP nor the abstract socket, which every mount namespace shares.
  start('Xvfb', [env.DISPLAY, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-nolisten', 'local']);
  await until('the display', () => existsSync(`/tmp/.X11-unix/X${display}`), 10);

  // The store: a small note and one of each size, newest first in the sidebar in this order.
  const notesDir = join(work, 'notes');
  mkdirSync(notesDir);
  mkdirSync(join(floorDir, 'notes'));
  const sized = SIZES.map((kilobytes) => ({ kilobytes, title: `Note of ${kilobytes} KB`, markdown: noteOf(kilobytes, `Note of ${kilobytes} KB`) }));
  const notes = [{ title: 'Small note', markdown: '# Small note\n\nA few words.' }, ...sized].map((note, index) => ({
    id: `bench-${index}`,
    markdown: note.markdown,
    title: note.title,
    createdAt: 1000,
    updatedAt: 10_000_000 - index,
  }));
  writeFileSync(join(notesDir, 'notes.json'), JSON.stringify(notes));
  for (const note of sized) writeFileSync(join(floorDir, 'notes', `${note.kilobytes}.md`), note.markdown);

  const program = start(quillo, [], { QUILLO_NOTES_DATA_DIR: notesDir });
  await until('the main window', () => windowShows('Quillo'));
  // The shortcuts are registered a moment after the windows appear. The shortcut shows and
  // hides the window, so it is pressed again only when a press has long shown nothing.
  await until('the notes window', () => {
    spawnSync('xdotool', ['key', 'alt+n'], { env });
    for (const deadline = Date.now() + 15_000; Date.now() < deadline; spawnSync('sleep', ['0.5'])) if (windowShows(NOTES_TITLE)) return true;
    return false;
  }, 120);
  await sleep(3000);
  probeRun(NOTES_TITLE, 'click', ...LAYOUT.row(0));

  // Typing starts only at the end of the whole note. The notes page shows a long note piece by
  // piece and holds keys until it is whole, the floor has no editor until it has read the note:
  // Ctrl+End shows the note's end (the first lines scroll away) only once the note is whole. A
  // press the page did not take (no editor yet) is given again. The time from Ctrl+End to the
  // end shown is returned: how long the note was still being read after the click into it. The
  // notes page replays a held key, so one press is given time; a second press after the end
  // already shows would change nothing there.
  const toTheEnd = async (title, seconds, tryMs) => {
    // The page's first paint of the note would pass for the scroll.
    await until(`the first lines in ${title}`, () => spawnSync(probe, [title, 'shows', LAYOUT.firstLines], { env }).status === 0, seconds);
    for (const deadline = Date.now() + seconds * 1000; Date.now() < deadline; ) {
      probeRun(title, 'click', ...LAYOUT.editorText);
      const shown = spawnSync(probe, [title, 'keyshow', 'ctrl+End', tryMs, LAYOUT.firstLines], { env, encoding: 'utf8' });
      if (shown.status === 0) return times(shown.stdout)[0];
      if (shown.status !== 3) throw new Error(`${probe} keyshow: ${shown.stderr || shown.status}`);
    }
    throw new Error(`${title}: Ctrl+End did not show the note's end within ${seconds} s`);
  };
  // The sidebar lists the notes newest first: a note typed into moves to the top.
  const order = notes.map((note) => note.title);
  const rowOf = (title) => LAYOUT.row(order.indexOf(title));
  const typeInNotes = async (title) => {
    probeRun(NOTES_TITLE, 'click', ...rowOf(title));
    const end = await toTheEnd(NOTES_TITLE, 300, 60_000);
    const keys = times(probeRun(NOTES_TITLE, 'type', KEYS, 120, 8, 450));
    order.splice(order.indexOf(title), 1);
    order.unshift(title);
    return { end, keys };
  };
  const typeInFloor = async (kilobytes) => {
    const host = start(floorHost, [floorDir, `index.html?note=${kilobytes}.md`]);
    try {
      await until('the floor window', () => windowShows(FLOOR_TITLE));
      await toTheEnd(FLOOR_TITLE, 120, 3000);
      return times(probeRun(FLOOR_TITLE, 'type', KEYS, 120, 8, 450));
    } finally {
      await stop(host);
    }
  };

  const results = new Map(SIZES.map((kilobytes) => [kilobytes, { switches: [], ends: [], ratios: [], notes: [], floor: [] }]));
  for (let pass = 0; pass < RUNS; pass += 1) {
    for (const [index, kilobytes] of SIZES.entries()) {
      const result = results.get(kilobytes);
      const { title } = sized[index];
      // The small note is shown before the clock starts: leaving a note just typed into saves
      // it, and a long save that holds the window would let the small note's late paint pass
      // for the switch measured.
      if (pass > 0 || index > 0) {
        const away = times(probeRun(NOTES_TITLE, 'switch', ...rowOf('Small note'), LAYOUT.tab, LAYOUT.firstLines))[0];
        if (away > 1000) console.error(`run ${pass + 1}: the small note showed ${ms(away)} after its click`);
      }
      result.switches.push(times(probeRun(NOTES_TITLE, 'switch', ...rowOf(title), LAYOUT.tab, LAYOUT.firstLines))[0]);
      let notesRun;
      let floorKeys;
      if (pass % 2 === 0) {
        notesRun = await typeInNotes(title);
        floorKeys = await typeInFloor(kilobytes);
      } else {
        floorKeys = await typeInFloor(kilobytes);
        notesRun = await typeInNotes(title);
      }
      const notesKeys = notesRun.keys;
      result.ends.push(notesRun.end);
      result.notes.push(...notesKeys);
      result.floor.push(...floorKeys);
      result.ratios.push(median(notesKeys) / median(floorKeys));
      console.error(
        `run ${pass + 1}, ${kilobytes} KB: switch ${ms(result.switches.at(-1))}, end shown ${ms(notesRun.end)}, ` +
          `key ${ms(median(notesKeys))} / floor ${ms(median(floorKeys))}`,
      );
    }
  }
  await stop(program);

  console.log(`${RUNS} paired runs of ${KEYS} keys each (WebKitGTK ${run('pkg-config', ['--modversion', 'webkit2gtk-4.1']).trim()}, Xvfb)`);
  console.log(
    '| note | switch min / median / max | Ctrl+End → end shown, median (max) | key → paint median (p90), notes window | floor | ratio min / median / max |',
  );
  console.log('|---|---|---|---|---|---|');
  for (const [kilobytes, result] of results) {
    const switches = summary(result.switches);
    const ratios = summary(result.ratios);
    console.log(
      `| ${kilobytes} KB | ${ms(switches.min)} / ${ms(switches.median)} / ${ms(switches.max)} | ${ms(median(result.ends))} (${ms(Math.max(...result.ends))}) | ` +
        `${ms(median(result.notes))} (${ms(p90(result.notes))}) | ` +
        `${ms(median(result.floor))} (${ms(p90(result.floor))}) | ${ratios.min.toFixed(2)}× / ${ratios.median.toFixed(2)}× / ${ratios.max.toFixed(2)}× |`,
    );
  }
} finally {
  for (const child of children.reverse()) await stop(child);
  rmSync(work, { recursive: true, force: true });
}
