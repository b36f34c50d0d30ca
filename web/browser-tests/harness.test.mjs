// The loopback guard every browser test relies on: what it lists as leaving loopback, what it
// stops, and what it lets through. The browser resolves no outside name ("stand-in.test" is mapped
// to loopback, every other name is never found), so nothing here can reach the network.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { guardLoopback, launchBrowser, serveDist } from './harness.mjs';

let folder;
let site;
let browser;

before(async () => {
  folder = await mkdtemp(join(tmpdir(), 'quillo-guard-'));
  await writeFile(join(folder, 'index.html'), '<!doctype html><title>guard</title>');
  site = await serveDist(folder, { policy: "default-src 'self'; connect-src * data: blob:" });
  browser = await launchBrowser(['--host-resolver-rules=MAP stand-in.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1']);
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

// Fetches each address from the page; true where a response came back.
function fetchAll(page, addresses) {
  return page.evaluate(async (list) => {
    const blob = URL.createObjectURL(new Blob(['local']));
    const reached = [];
    for (const address of [...list, blob]) {
      reached.push(
        await fetch(address, { mode: 'no-cors' }).then(
          () => true,
          () => false,
        ),
      );
    }
    return reached.slice(0, list.length);
  }, addresses);
}

const CASES = [
  {
    // stand-in.test would answer, were it not stopped.
    name: 'routed: an outside request is listed and stopped; loopback and data: go through',
    on: 'page',
    options: {},
    fetches: (port) => [`http://127.0.0.1:${port}/index.html`, 'data:text/plain,local', `http://stand-in.test:${port}/a`],
    reached: [true, true, false],
    listed: (port) => [`http://stand-in.test:${port}/a`],
  },
  {
    name: 'watched: an allowed host mapped to loopback is not listed; another name is',
    on: 'context',
    options: { allowHosts: ['stand-in.test'], abort: false },
    fetches: (port) => [`http://stand-in.test:${port}/index.html`, 'data:text/plain,local', 'http://outside.test/b'],
    reached: [true, true, false],
    listed: () => ['http://outside.test/b'],
  },
  {
    name: 'routed: an outside host the test answers itself is not listed',
    on: 'context',
    options: {},
    answered: 'outside.test',
    fetches: () => ['http://outside.test/video', 'http://elsewhere.test/c'],
    reached: [true, false],
    listed: () => ['http://elsewhere.test/c'],
  },
];

for (const { name, on, options, answered, fetches, reached, listed } of CASES) {
  test(name, async () => {
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      const target = on === 'page' ? page : context;
      const outside = await guardLoopback(target, options);
      if (answered) await target.route((url) => url.hostname === answered, (route) => route.fulfill({ status: 200, body: 'answered' }));
      await page.goto(`${site.origin}/index.html`);
      const port = new URL(site.origin).port;
      assert.deepEqual(await fetchAll(page, fetches(port)), reached);
      assert.deepEqual(outside, listed(port));
    } finally {
      await context.close();
    }
  });
}
