// The rendering of edited notes, off the typing path: in a worker, or, where the page cannot
// start one, on the page's thread once the current task is done. Answers come in request order.
import { renderMarkdownToHtml } from './markdownHtml';

export interface HtmlRenderer {
  render(markdown: string): Promise<string>;
}

function onPageThread(): HtmlRenderer {
  return { render: (markdown) => new Promise((resolve) => setTimeout(() => resolve(renderMarkdownToHtml(markdown)), 0)) };
}

let pageRenderer: HtmlRenderer | undefined;

// One renderer (one worker) for the page's life.
export function pageHtmlRenderer(): HtmlRenderer {
  pageRenderer ??= createHtmlRenderer();
  return pageRenderer;
}

export function createHtmlRenderer(): HtmlRenderer {
  let worker: Worker | null = null;
  try {
    worker = typeof Worker === 'function' ? new Worker(new URL('./htmlWorker.ts', import.meta.url), { type: 'module' }) : null;
  } catch {
    worker = null;
  }
  const fallback = onPageThread();
  if (!worker) return fallback;
  const waiting = new Map<number, { markdown: string; resolve: (html: string) => void }>();
  let nextId = 1;
  let broken = false;
  const giveUp = (event: ErrorEvent) => {
    console.warn('Rendering notes on the page: the rendering worker failed:', event.message);
    broken = true;
    worker?.terminate();
    for (const [, request] of waiting) void fallback.render(request.markdown).then(request.resolve);
    waiting.clear();
  };
  worker.onmessage = (event: MessageEvent<{ id: number; html: string }>) => {
    const request = waiting.get(event.data.id);
    waiting.delete(event.data.id);
    request?.resolve(event.data.html);
  };
  worker.onerror = giveUp;
  return {
    render(markdown) {
      if (broken || !worker) return fallback.render(markdown);
      const id = nextId++;
      return new Promise((resolve) => {
        waiting.set(id, { markdown, resolve });
        worker!.postMessage({ id, markdown });
      });
    },
  };
}

// Renders each version's latest Markdown once at a time: a request while one is under way for
// the same version waits, and only the newest waiting Markdown is rendered after it.
export function createDeferredHtml(
  renderer: HtmlRenderer,
  rendered: (noteId: string, versionId: string, markdown: string, html: string) => void,
): (noteId: string, versionId: string, markdown: string) => void {
  const waiting = new Map<string, string | null>();
  const run = (key: string, noteId: string, versionId: string, markdown: string) => {
    void renderer.render(markdown).then((html) => {
      rendered(noteId, versionId, markdown, html);
      const next = waiting.get(key);
      if (next === null || next === undefined) {
        waiting.delete(key);
        return;
      }
      waiting.set(key, null);
      run(key, noteId, versionId, next);
    });
  };
  return (noteId, versionId, markdown) => {
    const key = `${noteId}:${versionId}`;
    if (waiting.has(key)) {
      waiting.set(key, markdown);
      return;
    }
    waiting.set(key, null);
    run(key, noteId, versionId, markdown);
  };
}
