import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { collectRenderings, createDeferredHtml, createHtmlRenderer, missingRenderings, pageHtmlRenderer, type Rendering } from './htmlRenderer';
import { makeNote } from './testNotes';

describe('HTML copies the window makes', () => {
  it('offers each version with text and no copy once', () => {
    const offered = new WeakSet<object>();
    const note = makeNote('n', {
      versions: [
        { id: 'a', markdown: '# text', html: '', createdAt: 0, label: 'Created', kind: 'created' },
        { id: 'b', markdown: 'kept', html: '<p>kept</p>', createdAt: 0, label: 'Typed edits', kind: 'typed' },
        { id: 'c', markdown: '  ', html: '', createdAt: 0, label: 'Typed edits', kind: 'typed' },
      ],
    });
    expect(missingRenderings([note], offered)).toEqual([{ noteId: 'n', versionId: 'a', markdown: '# text' }]);
    expect(missingRenderings([note], offered)).toEqual([]);
  });

  it('a rendering that gives no copy writes none, and a version asked for again after its renderings is rendered again', async () => {
    const answers: Array<string | null> = [null, '<p>b</p>', '<p>c</p>'];
    const started: string[] = [];
    const renderer = { render: async (markdown: string) => (started.push(markdown), answers.shift() ?? null) };
    const done: string[][] = [];
    const request = createDeferredHtml(renderer, (noteId, versionId, markdown, html) => done.push([noteId, versionId, markdown, html]));
    request('n', 'v', 'a');
    request('n', 'v', 'b');
    await vi.waitFor(() => expect(done).toEqual([['n', 'v', 'b', '<p>b</p>']]));
    request('n', 'v', 'c');
    await vi.waitFor(() => expect(done).toHaveLength(2));
    expect(done[1]).toEqual(['n', 'v', 'c', '<p>c</p>']);
    // Nothing was left waiting: no rendering follows the last.
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(started).toEqual(['a', 'b', 'c']);
  });

  it('hands renderings that arrive close together over as one change', () => {
    vi.useFakeTimers();
    try {
      const changes: Rendering[][] = [];
      const collect = collectRenderings((renderings) => changes.push(renderings), 50);
      const rendering = (versionId: string) => ({ noteId: 'n', versionId, markdown: 'x', html: '<p>x</p>' });
      collect(rendering('a'));
      collect(rendering('b'));
      vi.advanceTimersByTime(50);
      collect(rendering('c'));
      vi.advanceTimersByTime(50);
      expect(changes.map((change) => change.map((entry) => entry.versionId))).toEqual([['a', 'b'], ['c']]);
    } finally {
      vi.useRealTimers();
    }
  });
});

// A stand-in for the rendering worker: what it was sent, and the hooks the renderer set.
class FakeWorker {
  static made: FakeWorker[] = [];
  posted: Array<{ id: number; markdown: string }> = [];
  terminated = false;
  onmessage: ((event: { data: { id: number; html: string } }) => void) | null = null;
  onerror: ((event: { message: string }) => void) | null = null;
  constructor(readonly url: URL, readonly options: WorkerOptions) {
    FakeWorker.made.push(this);
  }
  postMessage(message: { id: number; markdown: string }) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answer(index: number, html: string) {
    this.onmessage?.({ data: { id: this.posted[index].id, html } });
  }
}

describe('the rendering worker', () => {
  beforeEach(() => {
    FakeWorker.made = [];
    vi.stubGlobal('Worker', FakeWorker);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('starts with the first request, once, and gives each request its own answer', async () => {
    const renderer = createHtmlRenderer();
    expect(FakeWorker.made).toHaveLength(0);
    const first = renderer.render('# a');
    const second = renderer.render('b');
    expect(FakeWorker.made).toHaveLength(1);
    const [worker] = FakeWorker.made;
    expect([/htmlWorker/.test(String(worker.url)), worker.options]).toEqual([true, { type: 'module' }]);
    expect(worker.posted.map((message) => message.markdown)).toEqual(['# a', 'b']);
    // Answered in the other order: each still reaches the request it belongs to.
    worker.answer(1, '<p>b</p>');
    worker.answer(0, '<h1>a</h1>');
    // An answer nobody waits for (the same one again) changes nothing.
    worker.answer(0, '<p>late</p>');
    expect(await Promise.all([first, second])).toEqual(['<h1>a</h1>', '<p>b</p>']);
  });

  it('a worker that fails answers what waits, and every later request, with no copy', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const renderer = createHtmlRenderer();
    const waiting = [renderer.render('a'), renderer.render('b')];
    const [worker] = FakeWorker.made;
    worker.onerror?.({ message: 'out of memory' });
    expect(await Promise.all(waiting)).toEqual([null, null]);
    expect(worker.terminated).toBe(true);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('the rendering worker failed'), 'out of memory');
    expect(await renderer.render('c')).toBeNull();
    expect(FakeWorker.made).toHaveLength(1);
    expect(worker.posted).toHaveLength(2);
  });

  it.each([
    ['no worker in this page', undefined, []],
    ['a worker that does not start', class { constructor() { throw new Error('blocked'); } }, [[expect.stringContaining('the rendering worker does not start'), new Error('blocked')]]],
  ])('%s: no copy, and no second try', async (_name, worker, warnings) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal('Worker', worker);
    const renderer = createHtmlRenderer();
    expect(await renderer.render('a')).toBeNull();
    vi.stubGlobal('Worker', FakeWorker);
    expect(await renderer.render('b')).toBeNull();
    expect(FakeWorker.made).toHaveLength(0);
    expect(warn.mock.calls).toEqual(warnings);
  });

  it('the page has one renderer', () => {
    expect(pageHtmlRenderer()).toBe(pageHtmlRenderer());
  });
});
