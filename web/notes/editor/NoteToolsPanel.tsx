// The panel under the note editor: the action bar (versions, delete, copy), then the transforms
// bar or the format bar. The window keys it by the content key, so a switch of note or version
// starts it afresh.
import { useEffect, useRef, useState } from 'react';
import { useCloseOnEscape } from '../../shared/escape';
import type { Editor } from '@tiptap/core';
import { relativeTimeLabel, type Note } from '../model';
import type { BottomPanel } from '../window/windowModel';
import { TransformsBar, useNoteModelCatalogs, useTransformsBar, type TransformsBarHost } from '../transforms/TransformsBar';
import type { EditorSelectionInfo } from './contentSync';
import { FormatBar } from './FormatBar';
import { Icon, type IconName } from './icons';

export const COPIED_MS = 1400;

const kindIcon = (kind: string): IconName => (kind === 'created' ? 'clock' : kind === 'typed' ? 'keyboard' : 'sparkle');

interface Props {
  note: Note;
  bottomPanel: BottomPanel;
  editor: Editor | null;
  selection: EditorSelectionInfo | null;
  host: TransformsBarHost;
  // The active version's Markdown as the list holds it now.
  copyText(): string;
  setShowDeleteModal(show: boolean): void;
  onSwitchVersion(versionId: string): void;
}

export function NoteToolsPanel({ note, bottomPanel, editor, selection, host, copyText, setShowDeleteModal, onSwitchVersion }: Props) {
  const [versionsOpen, setVersionsOpen] = useState(false);
  useCloseOnEscape(versionsOpen, () => setVersionsOpen(false));
  const [copied, setCopied] = useState(false);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const bar = useTransformsBar(host, editor, selection);
  const models = useNoteModelCatalogs();

  useEffect(() => () => clearTimeout(copyTimer.current), []);

  const copy = async () => {
    clearTimeout(copyTimer.current);
    try {
      await navigator.clipboard.writeText(copyText());
    } catch {
      setCopied(false);
      return;
    }
    setCopied(true);
    copyTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  const round = 'flex h-8 w-8 items-center justify-center rounded-full hover:bg-neutral-200';
  return (
    <div className="note-tools-panel relative border-t border-neutral-200 bg-white">
      <div className="flex items-center gap-1 px-3 py-1.5">
        <span className="group relative">
          <button type="button" aria-label="Version history" aria-expanded={versionsOpen} className={round} onClick={() => setVersionsOpen((open) => !open)}>
            <Icon name="clock" />
          </button>
          <span role="tooltip" className="pointer-events-none absolute bottom-full left-0 mb-1 hidden items-center gap-1 whitespace-nowrap rounded-md bg-neutral-900 px-2 py-1 text-xs text-white group-hover:flex">
            <Icon name="clock" size={12} />
            Created {relativeTimeLabel(note.createdAt)}
          </span>
        </span>
        <button type="button" aria-label="Delete note" className={round} onClick={() => setShowDeleteModal(true)}>
          <Icon name="bin" />
        </button>
        <button type="button" className="copy-note ml-auto flex items-center gap-1 rounded-md px-2 py-1 text-sm hover:bg-neutral-200" onClick={() => void copy()}>
          <Icon name="copy" size={14} />
          {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
      {versionsOpen && (
        <div role="dialog" aria-label="Versions" className="versions-popover absolute bottom-full left-3 z-10 mb-1 w-72 rounded-lg border border-neutral-200 bg-white p-2 shadow-lg">
          <div className="mb-1 flex items-center justify-between">
            <span className="text-sm font-semibold">Versions</span>
            <button type="button" className="rounded-md px-2 text-sm hover:bg-neutral-100" onClick={() => setVersionsOpen(false)}>
              Close
            </button>
          </div>
          <ul className="max-h-64 overflow-y-auto">
            {note.versions.map((version) => (
              <li key={version.id}>
                <button
                  type="button"
                  aria-current={version.id === note.activeVersionId ? 'true' : undefined}
                  data-version-id={version.id}
                  className={`version-row flex w-full items-center gap-2 rounded-md px-2 py-1 text-left text-sm ${version.id === note.activeVersionId ? 'bg-neutral-100 font-medium' : 'hover:bg-neutral-50'}`}
                  onClick={() => onSwitchVersion(version.id)}
                >
                  <Icon name={kindIcon(version.kind)} size={14} />
                  <span className="flex-1">{version.label}</span>
                  <span className="text-xs text-neutral-500">{relativeTimeLabel(version.createdAt)}</span>
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      {bottomPanel === 'transforms' && <TransformsBar bar={bar} models={models} selection={selection} />}
      {bottomPanel === 'formatting' && <FormatBar editor={editor} />}
    </div>
  );
}
