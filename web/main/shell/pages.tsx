// The main window's tabs: each entry names its tab, its sidebar label and icon, where the sidebar
// shows it, and how its page is made from what the main window hands the pages.
import type { ReactNode } from 'react';
import type { MainScreen } from '../../shared/analytics';
import type { SettingsStore } from '../../shared/settings/store';
import { HelpPage } from '../help/HelpPage';
import { HistoryPage, type HistoryPageProps } from '../history/HistoryPage';
import type { MainPreferenceSwitches } from '../preferences';
import { SettingsPage, type SettingsPageProps } from '../settings/SettingsPage';
import { ShortcutsPage, type ShortcutsPageProps } from '../shortcuts/ShortcutsPage';
import { TransformsPage } from '../transforms/TransformsPage';
import type { ConfirmRequest } from './ConfirmDialog';
import { GearIcon, HelpIcon, HomeIcon, KeyboardIcon, WandIcon } from './icons';

export type MainTab = MainScreen;

// Everything the main window offers its pages; each page takes its part.
export interface MainPageProps {
  store: SettingsStore;
  history: HistoryPageProps;
  shortcuts: ShortcutsPageProps;
  settings: SettingsPageProps;
  preferences: MainPreferenceSwitches;
  requestConfirm(request: ConfirmRequest): void;
  selectTab(tab: MainTab): void;
}

export interface MainPageEntry {
  tab: MainTab;
  label: string;
  icon: ReactNode;
  // "top": above the Notes entry; "after-notes": below it; "foot": at the sidebar's foot.
  group: 'top' | 'after-notes' | 'foot';
  render(props: MainPageProps): ReactNode;
}

export const MAIN_PAGES: readonly MainPageEntry[] = [
  { tab: 'home', label: 'Home', icon: <HomeIcon />, group: 'top', render: (props) => <HistoryPage {...props.history} /> },
  { tab: 'shortcuts', label: 'Shortcuts', icon: <KeyboardIcon />, group: 'top', render: (props) => <ShortcutsPage {...props.shortcuts} /> },
  { tab: 'transforms', label: 'Transforms', icon: <WandIcon />, group: 'after-notes', render: () => <TransformsPage /> },
  { tab: 'settings', label: 'Settings', icon: <GearIcon />, group: 'after-notes', render: (props) => <SettingsPage {...props.settings} /> },
  { tab: 'help', label: 'Help', icon: <HelpIcon />, group: 'foot', render: (props) => <HelpPage store={props.store} /> },
];

export function pageOf(tab: MainTab): MainPageEntry {
  return MAIN_PAGES.find((page) => page.tab === tab) ?? MAIN_PAGES[0];
}
