// Rendering the main window's pages in jsdom for tests: mount, find controls by their visible
// or accessible names, and press, type and choose as a user would (through React's own events).
import { act, type ReactElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  container: HTMLElement;
  rerender(element: ReactElement): Promise<void>;
  unmount(): Promise<void>;
}

export async function mount(element: ReactElement): Promise<Mounted> {
  const container = document.createElement('div');
  document.body.append(container);
  let root: Root | null = createRoot(container);
  await act(async () => root!.render(element));
  return {
    container,
    rerender: (next) => act(async () => root!.render(next)),
    unmount: async () => {
      await act(async () => root?.unmount());
      root = null;
      container.remove();
    },
  };
}

// Lets promises and timers of the page run, inside act.
export async function flush(rounds = 3): Promise<void> {
  for (let i = 0; i < rounds; i += 1) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

export async function until(check: () => boolean, what = 'the condition'): Promise<void> {
  for (let i = 0; i < 400; i += 1) {
    if (check()) return;
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
    });
  }
  throw new Error(`Timed out waiting for ${what}`);
}

const nameOf = (element: Element) =>
  element.getAttribute('aria-label') ?? element.getAttribute('title') ?? (element.textContent ?? '').trim();

export function byName<T extends Element = HTMLElement>(root: ParentNode, selector: string, name: string | RegExp): T {
  const found = [...root.querySelectorAll(selector)].filter((element) => (typeof name === 'string' ? nameOf(element) === name : name.test(nameOf(element))));
  if (found.length !== 1) throw new Error(`${found.length} elements ${selector} named ${name}`);
  return found[0] as T;
}

export const button = (root: ParentNode, name: string | RegExp) => byName<HTMLButtonElement>(root, 'button, [role=radio]', name);
export const field = <T extends Element = HTMLInputElement>(root: ParentNode, name: string) => byName<T>(root, 'input, textarea, select', name);

export async function press(element: Element): Promise<void> {
  await act(async () => {
    (element as HTMLElement).click();
  });
}

// Sets a field's value as typing does, so React's onChange sees it.
export async function typeInto(element: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement, value: string): Promise<void> {
  const prototype = Object.getPrototypeOf(element) as object;
  const setter = Object.getOwnPropertyDescriptor(prototype, 'value')?.set;
  await act(async () => {
    setter?.call(element, value);
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}

export async function blur(element: HTMLElement): Promise<void> {
  await act(async () => {
    element.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
    element.dispatchEvent(new FocusEvent('blur'));
  });
}
