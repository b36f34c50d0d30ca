// For tests of the policy provider and of what follows its verdict: the provider around a stand-in
// view, with the blocked screen in place of that view while the policy blocks, as the main window
// does.
import { Fragment, createElement, type ReactNode } from 'react';
import { RemoteBlockedScreen, RemoteControlProvider, isRemoteBlocked, useRemoteControl } from '../remote-control';

function BlockedOr({ children }: { children: ReactNode }) {
  const { evaluation } = useRemoteControl();
  return isRemoteBlocked(evaluation) ? createElement(RemoteBlockedScreen) : createElement(Fragment, null, children);
}

export function PolicyRoot({ children }: { children: ReactNode }) {
  return createElement(RemoteControlProvider, null, createElement(BlockedOr, null, children));
}
