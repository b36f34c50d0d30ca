// One of three windows holding the settings store over one web storage, as the program's main,
// overlay and notes windows do, each in a web process of its own. The main window's copy runs
// the trials: in each, one window changes its settings and the other two then make changes of
// their own, each once its copy of web storage shows everything made before it (as when the
// user moves from one window to the next). The outcome goes to the test through "fixture_report".
import { emit, invoke, listen } from '../../shared/bridge';
import { applyAndBroadcast, isValidOverlayPlacement, listenForEnhancementSync, OVERLAY_PLACEMENTS, useSettingsStore, type SettingsState } from '../../shared/settings';

type Label = 'main' | 'overlay' | 'notes';
type Fields = Record<string, unknown>;
interface Act {
  target: Label;
  trial: number;
  // What this window's copy must show before it changes anything.
  after: Fields;
}

const TRIALS = 20;
const LABELS: Label[] = ['main', 'overlay', 'notes'];
const TRANSFORMS = ['fix-grammar', 'email-writer', 'todo-list', 'prompt-engineer', 'polish'];
const label = (window.__QUILLO_IPC__?.windowLabel ?? 'main') as Label;
const settings = (): SettingsState => useSettingsStore.getState();

function stored(): Fields {
  try {
    return JSON.parse(window.localStorage.getItem('quillo-store') ?? 'null')?.state ?? {};
  } catch {
    return {};
  }
}
const shows = (fields: Fields) => Object.entries(fields).every(([field, value]) => JSON.stringify(stored()[field]) === JSON.stringify(value));

async function until(check: () => boolean, ms: number): Promise<boolean> {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return true;
}

// Each window's change in a trial, made as its page makes it, and the fields it leaves stored.
const CHANGES: Record<Label, (trial: number) => Fields> = {
  // The main window: the language (kept to itself), the placement (sent to the overlay) and a
  // transform (sent to every window), one after the other.
  main(trial) {
    const placement = OVERLAY_PLACEMENTS[trial % OVERLAY_PLACEMENTS.length];
    settings().setLanguage(`Language ${trial}`);
    settings().setOverlayPlacement(placement);
    void emit('overlay:placement-changed', { placement });
    applyAndBroadcast(() => settings().selectEnhancementTransform(TRANSFORMS[trial % TRANSFORMS.length]));
    return { language: `Language ${trial}`, overlayPlacement: placement, activeEnhancementTransformId: TRANSFORMS[trial % TRANSFORMS.length] };
  },
  // The overlay's menu: "Auto apply".
  overlay(trial) {
    applyAndBroadcast(() => settings().setEnhancementEnabled(trial % 2 === 0));
    return { enhancementEnabled: trial % 2 === 0 };
  },
  // The notes window's transforms bar: a provider and its model.
  notes(trial) {
    applyAndBroadcast(() => {
      settings().setEnhancementProvider('groq');
      settings().setGroqEnhancementModel(`model-${trial}`);
    });
    return { enhancementProvider: 'groq', groqEnhancementModel: `model-${trial}` };
  },
};

listenForEnhancementSync();
if (label === 'overlay') {
  void listen<{ placement?: unknown }>('overlay:placement-changed', (event) => {
    if (isValidOverlayPlacement(event.payload?.placement)) settings().syncOverlayPlacement(event.payload.placement);
  });
}

// Every window: act when asked, and answer with what it changed (null: its copy never showed
// what came before, so it changed nothing); say what its copy of web storage holds; say it is
// ready when the conductor asks, once its listeners are in place.
void (async () => {
  await listen<Act>('settings-test:act', async (event) => {
    const act = event.payload;
    if (act.target !== label) return;
    const seen = await until(() => shows(act.after), 5000);
    const changed = seen ? CHANGES[label](act.trial) : null;
    await emit('settings-test:done', { from: label, trial: act.trial, changed });
  });
  await listen('settings-test:report-stored', () => void emit('settings-test:stored', { from: label, text: window.localStorage.getItem('quillo-store') }));
  await listen('settings-test:hello', () => void emit('settings-test:ready', { from: label }));
  if (label === 'main') await runTrials();
})();

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The main window's conductor.
async function runTrials(): Promise<void> {
  const waiting = new Map<string, (payload: unknown) => void>();
  const answer = (key: string) => new Promise<unknown>((resolve) => waiting.set(key, resolve));
  const ready = new Set<string>();
  const storedTexts = new Map<string, string | null>();
  await listen<{ from: string }>('settings-test:ready', (event) => void ready.add(event.payload.from));
  await listen<{ from: string; trial: number }>('settings-test:done', (event) => waiting.get(`${event.payload.from}:${event.payload.trial}`)?.(event.payload));
  await listen<{ from: string; text: string | null }>('settings-test:stored', (event) => void storedTexts.set(event.payload.from, event.payload.text));
  while (ready.size < LABELS.length) {
    await emit('settings-test:hello', {});
    await sleep(100);
  }
  await until(() => useSettingsStore.protectedKeys.isKnown('geminiApiKey'), 5000);

  // Every copy has the last write once all three hold the same text.
  const agreed = async () => {
    for (let round = 0; round < 100; round += 1) {
      storedTexts.clear();
      await emit('settings-test:report-stored', {});
      await until(() => storedTexts.size === LABELS.length, 1000);
      if (storedTexts.size === LABELS.length && new Set(storedTexts.values()).size === 1) return true;
      await sleep(20);
    }
    return false;
  };

  const failures: string[] = [];
  let survived = 0;
  for (let trial = 1; trial <= TRIALS; trial += 1) {
    const first = LABELS[trial % LABELS.length];
    const order = [first, ...LABELS.filter((other) => other !== first)];
    const expected: Fields = {};
    const lost: string[] = [];
    for (const target of order) {
      const done = answer(`${target}:${trial}`);
      await emit('settings-test:act', { target, trial, after: { ...expected } } satisfies Act);
      const { changed } = (await done) as { changed: Fields | null };
      if (!changed) lost.push(`${target} never saw what the windows before it stored`);
      Object.assign(expected, changed ?? {});
    }
    if (!(await agreed())) lost.push('the windows never agreed on the stored blob');
    for (const [field, value] of Object.entries(expected)) {
      if (JSON.stringify(stored()[field]) !== JSON.stringify(value)) lost.push(`${field} is ${JSON.stringify(stored()[field])}, not ${JSON.stringify(value)}`);
    }
    if (lost.length === 0) survived += 1;
    else failures.push(`trial ${trial} (${first} first): ${lost.join('; ')}`);
  }
  await invoke('fixture_report', { trials: TRIALS, survived, failures });
}
