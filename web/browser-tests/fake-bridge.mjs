// The desktop program's page bridge as an init script, for the browser tests: the window's
// commands answered from a table, the page's events delivered to its own listeners (and, when
// asked, to the other pages of the browser context, as the program's events reach its other
// windows). Like the program's, it sits in the top frame only.
//
// In the page:
//   window.__bridgeRecord  { log, invoked, emitted, sequence }: log holds every command
//                          ({ command, args, frame }) and emit ({ event, payload, frame }) in order,
//                          frame being the page clock; the other three are views of it
//                          ({ command, args }, { event, payload }, and the names with emits as
//                          "emit <event>"). A protected key's value never enters the record.
//   window.__nativeEmit(event, payload)  an event from the native side, to this page's listeners.
//   window.__listenerCount(event)        how many listeners the page holds for an event.
//
// fakeBridge(options) gives the script for page.addInitScript or context.addInitScript:
//   windowLabel       the window the page runs in (default 'main').
//   answers           command → its answer: a JSON value, or a function (args, data) run in the
//                     page (its source is what travels, so it reads only its parameters and
//                     the page's globals); a function's throw or rejection is the refusal.
//   refusals          command → the message it is refused with.
//   protectedKeys     the protected key storage kept in the page, seeded with these keys …
//   protectedKeysItem … or kept in this localStorage item, shared by the context's pages.
//   otherCommands     a function (command, args, data) run in the page for a command none of
//                     the above answers.
//   refuseUnknown     refuse such a command as the program does (default: answer null).
//   broadcast         emitted events also reach the context's other pages.
//   data              a JSON value every answer function gets as `data` (kept for the page's life).
export function fakeBridge({
  windowLabel = 'main',
  answers = {},
  refusals = {},
  protectedKeys,
  protectedKeysItem,
  otherCommands,
  refuseUnknown = false,
  broadcast = false,
  data = null,
} = {}) {
  const values = {};
  const functions = [];
  for (const [command, answer] of Object.entries(answers)) {
    if (typeof answer === 'function') functions.push(`${JSON.stringify(command)}: ${pageFunction(answer)}`);
    else values[command] = answer;
  }
  const settings = { windowLabel, values, refusals, protectedKeys, protectedKeysItem, refuseUnknown, broadcast, data };
  const code = `{ ${functions.join(', ')} }`;
  return { content: `(${installBridge})(${JSON.stringify(settings)}, ${code}, ${otherCommands ? pageFunction(otherCommands) : 'null'});` };
}

// A function's source as an expression; method shorthand would not be one.
function pageFunction(fn) {
  const source = fn.toString();
  try {
    new Function(`return (${source});`);
  } catch {
    throw new Error(`fakeBridge: write answers as arrow or function expressions, not as ${source.slice(0, 40)}`);
  }
  return source;
}

// Runs in the page; everything it uses comes through its parameters.
function installBridge(settings, answerFunctions, otherCommands) {
  if (window !== window.top) return;
  const listeners = new Map();
  let nextId = 1;
  const log = [];
  const PROTECTED = 'plugin:secure-storage|';
  const memoryKeys = new Map(Object.entries(settings.protectedKeys ?? {}));
  const storageKeys = () => JSON.parse(localStorage.getItem(settings.protectedKeysItem) ?? '{}');
  const keyStore = settings.protectedKeysItem
    ? {
        get: (key) => storageKeys()[key],
        set: (key, value) => localStorage.setItem(settings.protectedKeysItem, JSON.stringify({ ...storageKeys(), [key]: value })),
        remove: (key) => {
          const next = storageKeys();
          delete next[key];
          localStorage.setItem(settings.protectedKeysItem, JSON.stringify(next));
        },
      }
    : settings.protectedKeys
      ? { get: (key) => memoryKeys.get(key), set: (key, value) => void memoryKeys.set(key, value), remove: (key) => void memoryKeys.delete(key) }
      : null;
  const answerProtected = (operation, { key, value }) => {
    if (operation === 'get') return keyStore.get(key) ?? null;
    if (operation === 'set') keyStore.set(key, value);
    else if (operation === 'remove') keyStore.remove(key);
    else throw `Command ${PROTECTED}${operation} not found`;
    return null;
  };
  const deliver = (event, payload) => {
    for (const entry of [...listeners.values()]) if (entry.event === event) entry.handler({ event, payload: structuredClone(payload ?? null) });
  };
  const channel = settings.broadcast ? new BroadcastChannel('quillo-test-events') : null;
  if (channel) channel.onmessage = ({ data }) => deliver(data.event, data.payload);

  window.__QUILLO_IPC__ = {
    windowLabel: settings.windowLabel,
    async invoke(command, args = {}) {
      const recorded = command.startsWith(PROTECTED) ? { key: args.key } : structuredClone(args);
      log.push({ command, args: recorded, frame: performance.now() });
      if (Object.hasOwn(settings.refusals, command)) throw settings.refusals[command];
      if (Object.hasOwn(answerFunctions, command)) return answerFunctions[command](args, settings.data);
      if (Object.hasOwn(settings.values, command)) return structuredClone(settings.values[command]);
      if (keyStore && command.startsWith(PROTECTED)) return answerProtected(command.slice(PROTECTED.length), args);
      if (otherCommands) return otherCommands(command, args, settings.data);
      if (settings.refuseUnknown) throw `Command ${command} not found`;
      return null;
    },
    async listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    async unlisten(_event, id) {
      listeners.delete(id);
    },
    async emit(event, payload) {
      log.push({ event, payload: structuredClone(payload ?? null), frame: performance.now() });
      deliver(event, payload);
      channel?.postMessage({ event, payload });
    },
    async emitTo(_label, event, payload) {
      await window.__QUILLO_IPC__.emit(event, payload);
    },
  };
  window.__bridgeRecord = {
    log,
    get invoked() {
      return log.filter((entry) => 'command' in entry).map(({ command, args }) => ({ command, args }));
    },
    get emitted() {
      return log.filter((entry) => 'event' in entry).map(({ event, payload }) => ({ event, payload }));
    },
    get sequence() {
      return log.map((entry) => ('command' in entry ? entry.command : `emit ${entry.event}`));
    },
  };
  window.__nativeEmit = deliver;
  window.__listenerCount = (event) => [...listeners.values()].filter((entry) => entry.event === event).length;
}

// What a main window's native commands answer at rest: the installed version, the policy
// document, the input permission granted, the window not maximized.
export function mainWindowAnswers(policyDocument = { schemaVersion: 1 }) {
  return {
    get_local_version_info: { platform: 'windows', versionName: '1.0.4', buildCode: 104 },
    remote_control_fetch: { status: 200, ok: true, body: JSON.stringify(policyDocument), etag: null },
    check_accessibility_permission: true,
    'plugin:window|is_maximized': false,
  };
}
