// The notes' HTML copies, made in a worker that starts with the first request: the renderer is
// most of the notes page's weight, and a window that renders nothing never loads it. Where no
// worker runs, no copy is made (a note keeps the copy it has; nothing shows the copy). Answers
// come in request order.
import type { Note } from './types';

export interface HtmlRenderer {
  // The rendering, or null when none can be made.
  render(markdown: string): Promise<string | null>;
}

let pageRenderer: HtmlRenderer | undefined;

// One renderer (one worker) for the page's life.
export function pageHtmlRenderer(): HtmlRenderer {
  pageRenderer ??= createHtmlRenderer();
  return pageRenderer;
}

function startWorker(): Worker | null {
  try {
    return typeof Worker === 'function' ? new Worker(new URL('./htmlWorker.ts', import.meta.url), { type: 'module' }) : null;
  } catch (error) {
    console.warn('No HTML copies of notes: the rendering worker does not start:', error);
    return null;
  }
}

export function createHtmlRenderer(): HtmlRenderer {
  let started = false;
  let worker: Worker | null = null;
  const waiting = new Map<number, (html: string | null) => void>();
  let nextId = 1;
  const start = () => {
    started = true;
    worker = startWorker();
    if (!worker) return;
    worker.onmessage = (event: MessageEvent<{ id: number; html: string }>) => {
      const resolve = waiting.get(event.data.id);
      waiting.delete(event.data.id);
      resolve?.(event.data.html);
    };
    worker.onerror = (event: ErrorEvent) => {
      console.warn('No more HTML copies of notes: the rendering worker failed:', event.message);
      worker?.terminate();
      worker = null;
      for (const resolve of waiting.values()) resolve(null);
      waiting.clear();
    };
  };
  return {
    render(markdown) {
      if (!started) start();
      const running = worker as Worker | null;
      if (!running) return Promise.resolve(null);
      // Stryker disable next-line UpdateOperator: counting down gives distinct ids as well
      const id = nextId++;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        running.postMessage({ id, markdown });
      });
    },
  };
}

// Renders each version's latest Markdown once at a time, once its requests have paused for
// `pauseMs` (typing asks on every pause in typing; each rendering that reaches the list is one
// more change of it to write): a request while one is under way for the same version waits, and
// only the newest waiting Markdown is rendered after it.
export function createDeferredHtml(
  renderer: HtmlRenderer,
  rendered: (noteId: string, versionId: string, markdown: string, html: string) => void,
  pauseMs = 0,
): (noteId: string, versionId: string, markdown: string) => void {
  const waiting = new Map<string, string | null>();
  const paused = new Map<string, ReturnType<typeof setTimeout>>();
  const run = (key: string, noteId: string, versionId: string, markdown: string) => {
    void renderer.render(markdown).then((html) => {
      if (html !== null) rendered(noteId, versionId, markdown, html);
      const next = waiting.get(key);
      if (next === null || next === undefined) {
        waiting.delete(key);
        return;
      }
      waiting.set(key, null);
      run(key, noteId, versionId, next);
    });
  };
  const request = (key: string, noteId: string, versionId: string, markdown: string) => {
    if (waiting.has(key)) {
      waiting.set(key, markdown);
      return;
    }
    waiting.set(key, null);
    run(key, noteId, versionId, markdown);
  };
  return (noteId, versionId, markdown) => {
    const key = `${noteId}:${versionId}`;
    if (pauseMs <= 0) return request(key, noteId, versionId, markdown);
    clearTimeout(paused.get(key));
    paused.set(
      key,
      setTimeout(() => {
        paused.delete(key);
        request(key, noteId, versionId, markdown);
      }, pauseMs),
    );
  };
}

export interface Rendering {
  noteId: string;
  versionId: string;
  markdown: string;
  html: string;
}

// Renderings that arrive close together reach the list as one change.
export function collectRenderings(apply: (renderings: Rendering[]) => void, delayMs = 50): (rendering: Rendering) => void {
  let collected: Rendering[] = [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  return (rendering) => {
    collected.push(rendering);
    timer ??= setTimeout(() => {
      timer = undefined;
      const renderings = collected;
      collected = [];
      apply(renderings);
    }, delayMs);
  };
}

// The versions of notes the window writes whose HTML copy is missing (a note taken from the
// local mirror, which keeps none; one just made or imported): a version with text and no
// rendering. Each version (versions never change in place) is offered once.
export function missingRenderings(notes: readonly Note[], offered: WeakSet<object>): Array<Omit<Rendering, 'html'>> {
  const missing: Array<Omit<Rendering, 'html'>> = [];
  for (const note of notes) {
    for (const version of note.versions) {
      if (offered.has(version) || version.html !== '' || version.markdown.trim() === '') continue;
      offered.add(version);
      missing.push({ noteId: note.id, versionId: version.id, markdown: version.markdown });
    }
  }
  return missing;
}
