// Tab wraps inside the topmost modal, and a focus that reaches the page behind it comes back.
import { act, useRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { useFocusTrap } from '.';
import { wrappedTabTarget } from './focusTrap';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('where Tab goes in a modal with the stops a, b, c', () => {
  const stops = ['a', 'b', 'c'];
  it.each([
    { focus: 'c', inside: true, backwards: false, goes: 'a', why: 'past the last stop to the first' },
    { focus: 'a', inside: true, backwards: true, goes: 'c', why: 'before the first stop to the last' },
    { focus: 'a', inside: true, backwards: false, goes: null, why: 'between stops the browser moves on' },
    { focus: 'c', inside: true, backwards: true, goes: null, why: 'between stops backwards too' },
    { focus: null, inside: true, backwards: false, goes: null, why: 'from the modal itself the browser reaches its first stop' },
    { focus: null, inside: true, backwards: true, goes: 'c', why: 'from the modal itself backwards to its last stop' },
    { focus: null, inside: false, backwards: false, goes: 'a', why: 'from behind the modal into its first stop' },
    { focus: null, inside: false, backwards: true, goes: 'c', why: 'from behind the modal backwards into its last stop' },
  ])('$why', ({ focus, inside, backwards, goes }) => {
    expect(wrappedTabTarget(stops, focus, inside, backwards)).toBe(goes);
  });
  it('a modal with no stop leaves the press to the browser', () => {
    expect(wrappedTabTarget([], null, true, false)).toBeNull();
  });
});

let root: Root;
afterEach(async () => act(async () => root?.unmount()));

function Modal({ name, children }: { name: string; children?: React.ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box, true);
  return (
    <div ref={box} role="dialog" aria-label={name}>
      <button type="button">{name} first</button>
      <button type="button" disabled>
        {name} disabled
      </button>
      <button type="button">{name} last</button>
      {children}
    </div>
  );
}

async function render(node: React.ReactNode) {
  const host = document.createElement('div');
  document.body.replaceChildren(host);
  root = createRoot(host);
  await act(async () => root.render(node));
}

const rerender = (node: React.ReactNode) => act(async () => root.render(node));

const button = (name: string) => [...document.querySelectorAll('button')].find((element) => element.textContent === name)!;
const tab = (backwards = false) =>
  act(async () => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: backwards, bubbles: true, cancelable: true })));

describe('a rendered modal', () => {
  it('wraps Tab and Shift+Tab over its enabled stops and brings back a focus that went behind it', async () => {
    await render(
      <>
        <button type="button">page behind</button>
        <Modal name="confirm" />
      </>,
    );
    button('confirm last').focus();
    await tab();
    expect(document.activeElement).toBe(button('confirm first'));
    await tab(true);
    expect(document.activeElement).toBe(button('confirm last'));
    await act(async () => button('page behind').focus());
    expect(document.activeElement).toBe(button('confirm first'));
  });

  it('only the modal opened last keeps the keyboard', async () => {
    await render(<Modal name="outer" />);
    await rerender(
      <Modal name="outer">
        <Modal name="inner" />
      </Modal>,
    );
    button('inner last').focus();
    await tab();
    expect(document.activeElement).toBe(button('inner first'));
    await act(async () => button('outer first').focus());
    expect(document.activeElement).toBe(button('inner first'));
  });
});
