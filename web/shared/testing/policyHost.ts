// The policy host stand-in with the fake bridge's `remote_control_fetch` speaking to it as the
// desktop program does (revalidation with If-None-Match, or a forced copy with remoteControlTs),
// and `get_local_version_info` answering the version given.
import { startPolicyServer, type PolicyStub } from '../../test-servers/policy.mjs';
import { SERVICE_ADDRESSES_GLOBAL } from '../services';
import type { FakeBridge } from './fakeBridge';

export async function startPolicyHost(document?: unknown): Promise<PolicyStub> {
  const host = await startPolicyServer({ document });
  (globalThis as Record<string, unknown>)[SERVICE_ADDRESSES_GLOBAL] = { policy: host.url };
  return host;
}

export function answerPolicyCommands(bridge: FakeBridge, version = { platform: 'windows', versionName: '1.0.4', buildCode: 104 }): void {
  bridge.commands.get_local_version_info = () => version;
  bridge.commands.remote_control_fetch = async (args) => {
    const { url, etag, forceNetwork } = args as { url: string; etag: string | null; forceNetwork: boolean };
    const headers: Record<string, string> = forceNetwork
      ? { 'Cache-Control': 'no-cache, no-store, max-age=0', Pragma: 'no-cache' }
      : etag?.trim()
        ? { 'If-None-Match': etag.trim() }
        : {};
    const address = forceNetwork ? `${url}${url.includes('?') ? '&' : '?'}remoteControlTs=${Date.now()}` : url;
    const response = await fetch(address, { headers });
    return { status: response.status, ok: response.ok, body: response.status === 304 ? null : await response.text(), etag: response.headers.get('ETag') };
  };
}
