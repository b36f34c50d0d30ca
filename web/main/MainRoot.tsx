// The main window's root: the policy provider around everything, and the blocked screen in place
// of the window's pages while dictation is held back.
import type { ReactNode } from 'react';
import { RemoteBlockedScreen, RemoteControlProvider, isRemoteBlocked, useRemoteControl } from '../shared/remote-control';

function BlockedOr({ children }: { children: ReactNode }) {
  const { evaluation } = useRemoteControl();
  return isRemoteBlocked(evaluation) ? <RemoteBlockedScreen /> : <>{children}</>;
}

export function MainRoot({ children }: { children: ReactNode }) {
  return (
    <RemoteControlProvider>
      <BlockedOr>{children}</BlockedOr>
    </RemoteControlProvider>
  );
}
