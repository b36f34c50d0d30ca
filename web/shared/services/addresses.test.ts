import { afterEach, describe, expect, it } from 'vitest';
import { DEFAULT_SERVICE_ADDRESSES, SERVICE_ADDRESSES_GLOBAL, serviceAddress, serviceAddresses } from './index';

const globals = globalThis as Record<string, unknown>;

describe('service addresses', () => {
  afterEach(() => {
    delete globals[SERVICE_ADDRESSES_GLOBAL];
  });

  it('uses the public defaults when nothing was injected', () => {
    expect(serviceAddresses()).toEqual(DEFAULT_SERVICE_ADDRESSES);
    expect(serviceAddress('groq')).toBe('https://api.groq.com');
  });

  it.each([
    ['an injected address', 'http://127.0.0.1:4100', 'http://127.0.0.1:4100'],
    ['a trailing slash dropped', 'http://127.0.0.1:4100/', 'http://127.0.0.1:4100'],
    ['an empty value ignored', '', 'https://api.groq.com'],
    ['a non-string ignored', 42, 'https://api.groq.com'],
  ])('%s', (_case, value, expected) => {
    globals[SERVICE_ADDRESSES_GLOBAL] = { groq: value };
    expect(serviceAddress('groq')).toBe(expected);
    expect(serviceAddress('gemini')).toBe(DEFAULT_SERVICE_ADDRESSES.gemini);
  });

  it('reads the injected object at each call', () => {
    expect(serviceAddress('policy')).toBe(DEFAULT_SERVICE_ADDRESSES.policy);
    globals[SERVICE_ADDRESSES_GLOBAL] = { policy: 'http://localhost:9000' };
    expect(serviceAddress('policy')).toBe('http://localhost:9000');
  });
});
