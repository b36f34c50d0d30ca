// The notice about kept-aside settings: shown until OK is pressed, then never again.
import { afterEach, describe, expect, it } from 'vitest';
import { memoryKeyStorage } from '../../shared/settings/protectedKeys';
import { createSettingsStore } from '../../shared/settings/store';
import { button, mount, press, type Mounted } from '../ui/testRender';
import { UnreadableSettingsNotice } from './UnreadableSettingsNotice';

let mounted: Mounted | undefined;
afterEach(async () => {
  await mounted?.unmount();
  window.localStorage.clear();
});

describe('unreadable settings notice', () => {
  it('names the damage once, until OK', async () => {
    window.localStorage.setItem('quillo-store', '{"state":{"themeMode":"dark","language":"Ger');
    createSettingsStore({ keyStorage: memoryKeyStorage() });

    mounted = await mount(<UnreadableSettingsNotice />);
    const dialog = document.querySelector('[role="alertdialog"]');
    expect(dialog?.querySelector('h2')?.textContent).toBe('Saved settings could not be read');
    expect(dialog?.textContent).toContain('the text ends early at line 1, column 45');
    expect(dialog?.textContent).toContain('1 setting and 0 history entries');
    await press(button(document.body, 'OK'));
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    await mounted.unmount();

    mounted = await mount(<UnreadableSettingsNotice />);
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
  });
});
