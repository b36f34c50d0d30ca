// The first run in the main window's root component: the real dictation controller over a fake
// native side, the window's store, and the loopback speech provider for the key check.
import { act } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startLoopbackServices, type LoopbackServices } from '../../shared/testing/loopbackServices';
import { createHarness, memoryStorage, type Harness } from '../dictation/controllerHarness';
import { createMainPreferencesStore } from '../preferences';
import { mountMainWindow, type MainWindowProbe } from '../ui/mountMainWindow';
import { blur, button, field, flush, press, typeInto, until, type Mounted } from '../ui/testRender';
import { ONBOARDING_TEXTS } from './onboardingSteps';

let services: LoopbackServices;
let harness: Harness;
let page: Mounted;
let probe: MainWindowProbe;
let clipboard: () => Promise<string>;

const text = () => page.container.textContent ?? '';
const stepLabel = () => page.container.querySelector('main header span')?.textContent;
const keyField = () => page.container.querySelector<HTMLInputElement>('#onboarding-api-key')!;
const status = () => page.container.querySelector('[role=status]')?.textContent ?? '';
const micCard = () => page.container.querySelector<HTMLElement>('[aria-label=Microphone]')!;
const prepares = () => harness.native.count('prepare_native_audio');

async function open() {
  harness = createHarness({ onboardingCompleted: false, apiKey: '' });
  const preferences = createMainPreferencesStore(memoryStorage());
  ({ page, probe } = await mountMainWindow(harness, preferences, () => clipboard()));
  await flush();
}

async function typeKey(value: string) {
  await typeInto(keyField(), value);
}

async function toStepTwo() {
  await typeKey('gsk_test');
  await press(button(page.container, 'Next Step →'));
  await until(() => stepLabel() === 'Step 2 of 2', 'step 2');
}

beforeAll(async () => {
  services = await startLoopbackServices();
});
afterAll(() => services.close());
beforeEach(async () => {
  clipboard = async () => '';
  await open();
});
afterEach(async () => {
  await page.unmount();
  services.groq.reset();
  localStorage.clear();
});

describe('step 1', () => {
  it('writes the key at each edit and keeps only the key when the field is left', async () => {
    await typeKey('my key is gsk_test, thanks');
    expect(harness.settings.getState().apiKey).toBe('my key is gsk_test, thanks');
    expect(text()).toContain('Click to tab to test wise detection.');
    await blur(keyField());
    expect(harness.settings.getState().apiKey).toBe('gsk_test');
    expect(keyField().value).toBe('gsk_test');
    expect(page.container.innerHTML).not.toContain('gsk_test');
  });

  it('Paste Key stores only the key of the pasted text', async () => {
    clipboard = async () => 'GROQ_API_KEY=gsk_pasted_value # comment';
    await press(button(page.container, 'Paste Key'));
    await flush();
    expect(harness.settings.getState().apiKey).toBe('gsk_pasted_value');
  });

  it('an invalid key stays on step 1 with the message and stays stored', async () => {
    await typeKey('gsk_refused');
    expect(button(page.container, 'Next Step →').disabled).toBe(false);
    await press(button(page.container, 'Next Step →'));
    await until(() => status() === ONBOARDING_TEXTS.keyInvalid, 'the invalid-key message');
    expect(stepLabel()).toBe('Step 1 of 2');
    expect(harness.settings.getState().apiKey).toBe('gsk_refused');
    expect(page.container.querySelector('[role=status]')!.getAttribute('data-status')).toBe('invalid');
  });

  it('Test Key with a valid key says so and stays on step 1', async () => {
    await typeKey('gsk_test');
    await press(button(page.container, 'Test Key'));
    await until(() => status() === ONBOARDING_TEXTS.keyVerified, 'the verified message');
    expect(stepLabel()).toBe('Step 1 of 2');
    expect(services.groq.requests.at(-1)!.headers.authorization).toBe('Bearer gsk_test');
  });

  it('keeps both buttons disabled for a blank key', async () => {
    await typeKey('   ');
    expect(button(page.container, 'Test Key').disabled).toBe(true);
    expect(button(page.container, 'Next Step →').disabled).toBe(true);
  });

  it('the consent box switches analytics', async () => {
    await press(page.container.querySelector('section input[type=checkbox]')!);
    expect(harness.settings.getState().analyticsEnabled).toBe(true);
  });
});

describe('step 2', () => {
  it('asks for the microphone once by itself; after a refusal only "Allow mic" asks again', async () => {
    harness.native.answers.prepare_native_audio = () => {
      throw 'No input device';
    };
    expect(micCard().textContent).toContain('Prepare microphone access');
    await toStepTwo();
    await until(() => micCard().dataset.permission === 'denied', 'the refusal');
    expect(prepares()).toBe(1);
    expect(micCard().textContent).toContain('Microphone permission needed');
    await press(button(page.container, 'Go Back'));
    await toStepTwo();
    await flush();
    expect(prepares()).toBe(1);
    harness.native.answers.prepare_native_audio = () => null;
    await press(button(micCard(), 'Allow mic'));
    await until(() => micCard().dataset.permission === 'granted', 'the grant');
    expect(prepares()).toBe(2);
    expect(micCard().textContent).toContain('Microphone is ready');
    expect(micCard().querySelector('button')).toBeNull();
  });

  it('the shortcut button takes combinations on itself, never single keys', async () => {
    await toStepTwo();
    const shortcut = button(page.container, 'Change dictation hotkey');
    await press(shortcut);
    expect(shortcut.textContent).toContain('Press keys');
    const key = (init: KeyboardEventInit) => act(async () => void shortcut.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })));
    await key({ code: 'KeyK', key: 'k' });
    await key({ code: 'ControlLeft', key: 'Control', ctrlKey: true });
    expect(shortcut.textContent).toContain('Press keys');
    await key({ code: 'KeyK', key: 'k', ctrlKey: true, altKey: true });
    expect(harness.settings.getState().hotkey.label).toBe('Ctrl + Alt + K');
    expect(shortcut.textContent).toContain('Ctrl + Alt + K');
    expect(text()).toContain('Press Ctrl + Alt + K to start recording.');
  });

  it('a refused shortcut shows the refusal and keeps the working label', async () => {
    await toStepTwo();
    await until(() => harness.native.count('set_toggle_shortcut') === 1, 'the start-up push');
    await flush();
    harness.native.answers.set_toggle_shortcut = () => {
      throw 'Ctrl + Alt + K: the key is held by another program';
    };
    const shortcut = button(page.container, 'Change dictation hotkey');
    await press(shortcut);
    await act(async () => void shortcut.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, code: 'KeyK', ctrlKey: true, altKey: true })));
    await until(() => page.container.querySelector('[role=alert]') !== null, 'the refusal');
    expect(page.container.querySelector('[role=alert]')!.textContent).toBe('Ctrl + Alt + K: the key is held by another program');
    expect(harness.settings.getState().hotkey.label).toBe('Alt + X');
    expect(shortcut.textContent).toContain('Alt + X');
  });

  it('typed text enables Finish, which completes the onboarding and shows the shell', async () => {
    await toStepTwo();
    const finish = button(page.container, '✓ Finish Configuration');
    expect(finish.disabled).toBe(true);
    await typeInto(field(page.container, 'Test area'), '   ');
    expect(finish.disabled).toBe(true);
    await typeInto(field(page.container, 'Test area'), 'Hello there');
    expect(finish.disabled).toBe(false);
    await press(finish);
    await flush();
    expect(harness.settings.getState().onboardingCompleted).toBe(true);
    // The client itself drops the event without consent; it is handed over once.
    expect(probe.tracked.filter((name) => name === 'onboarding_completed')).toHaveLength(1);
    expect(page.container.querySelector('#onboarding-api-key')).toBeNull();
    expect(text()).toContain('Home');
  });

  it('a dictation finished on step 2 replaces the test text', async () => {
    await toStepTwo();
    await typeInto(field(page.container, 'Test area'), 'typed first');
    await act(async () => harness.controller.setTestText('from the dictation'));
    expect(field<HTMLTextAreaElement>(page.container, 'Test area').value).toBe('from the dictation');
  });
});
