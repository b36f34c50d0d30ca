// The one confirmation: closed it draws nothing; open, only its two buttons act, and Escape cancels.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
afterEach(async () => act(async () => root.unmount()));

async function draw(isOpen: boolean, isDestructive?: boolean) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  document.body.innerHTML = '<div id="root"></div>';
  root = createRoot(document.getElementById('root')!);
  await act(async () =>
    root.render(<ConfirmDialog isOpen={isOpen} title="Reset App" message="Everything goes." isDestructive={isDestructive} onConfirm={onConfirm} onCancel={onCancel} />),
  );
  return { onConfirm, onCancel };
}

describe('confirm dialog', () => {
  it('closed, draws nothing', async () => {
    await draw(false);
    expect(document.getElementById('root')!.innerHTML).toBe('');
  });

  it('open: Cancel then the confirm text ("OK" by default); the dimmed area and Enter do nothing, Escape cancels', async () => {
    const { onConfirm, onCancel } = await draw(true);
    const buttons = [...document.querySelectorAll('button')];
    expect(buttons.map((button) => button.textContent)).toEqual(['Cancel', 'OK']);
    expect(document.activeElement).toBe(buttons[0]);
    await act(async () => (document.querySelector('[data-testid="confirm-backdrop"]') as HTMLElement).click());
    await act(async () => void document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    await act(async () => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect([onConfirm.mock.calls.length, onCancel.mock.calls.length]).toEqual([0, 1]);
    await act(async () => buttons[1].click());
    await act(async () => buttons[0].click());
    expect([onConfirm.mock.calls.length, onCancel.mock.calls.length]).toEqual([1, 2]);
  });

  it('without a cancel action, a notice: its one button, focused', async () => {
    const onConfirm = vi.fn();
    document.body.innerHTML = '<div id="root"></div>';
    root = createRoot(document.getElementById('root')!);
    await act(async () => root.render(<ConfirmDialog isOpen title="Saved settings could not be read" message="Kept aside." confirmText="OK" onConfirm={onConfirm} />));
    const buttons = [...document.querySelectorAll('button')];
    expect(buttons.map((button) => button.textContent)).toEqual(['OK']);
    expect(document.activeElement).toBe(buttons[0]);
    // A notice is acknowledged only with its button.
    await act(async () => void document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(onConfirm).not.toHaveBeenCalled();
    await act(async () => buttons[0].click());
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it('a destructive request draws its confirm button in the danger style', async () => {
    await draw(true, true);
    expect(document.querySelectorAll('button')[1].className).toContain('bg-danger');
  });
});
