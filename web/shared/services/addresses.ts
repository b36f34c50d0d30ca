// The addresses of the outside services the pages talk to. The desktop program injects the
// effective ones (its built-in defaults, or the QUILLO_*_BASE_URL overrides it accepted at start)
// as a frozen object at document start, beside the bridge. Outside the program the defaults
// below serve. Read on every call, never cached, so a page always uses what was injected.

export type ServiceName = 'groq' | 'gemini' | 'policy' | 'analytics' | 'email' | 'video';

export type ServiceAddresses = Readonly<Record<ServiceName, string>>;

// The global the desktop program defines; browser tests may define it with an init script.
export const SERVICE_ADDRESSES_GLOBAL = '__QUILLO_SERVICE_ADDRESSES__';

declare const __QUILLO_POLICY_HOST__: string;

// Built-in defaults: each service's public address, without a trailing slash. The policy host is
// a build setting (QUILLO_POLICY_HOST), handed to the page build by vite.config.ts.
export const DEFAULT_SERVICE_ADDRESSES: ServiceAddresses = Object.freeze({
  groq: 'https://api.groq.com',
  gemini: 'https://generativelanguage.googleapis.com',
  policy: `https://${typeof __QUILLO_POLICY_HOST__ === 'string' ? __QUILLO_POLICY_HOST__ : 'quillo.app'}`,
  analytics: 'https://www.google-analytics.com',
  email: 'https://api.resend.com',
  video: 'https://www.youtube-nocookie.com',
});

function injected(): Partial<Record<ServiceName, unknown>> {
  const value = (globalThis as Record<string, unknown>)[SERVICE_ADDRESSES_GLOBAL];
  return value && typeof value === 'object' ? (value as Partial<Record<ServiceName, unknown>>) : {};
}

// The effective address of one service: the injected one when it is a non-empty string, else
// the default. Never ends with a slash, so callers append paths starting with "/".
export function serviceAddress(name: ServiceName): string {
  const value = injected()[name];
  const address = typeof value === 'string' && value !== '' ? value : DEFAULT_SERVICE_ADDRESSES[name];
  return address.replace(/\/+$/, '');
}

export function serviceAddresses(): ServiceAddresses {
  const names = Object.keys(DEFAULT_SERVICE_ADDRESSES) as ServiceName[];
  return Object.freeze(Object.fromEntries(names.map((name) => [name, serviceAddress(name)])) as Record<ServiceName, string>);
}
