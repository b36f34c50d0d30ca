// The notes window's sidebar: collapse, new note, search and the tree of buildVisibleRows.
import { useRef } from 'react';
import { relativeTimeLabel, type Note, type NoteTreeRow } from '../model';

const INDENT_PX = 14;
const MAX_INDENT_LEVELS = 8;

interface Props {
  rows: readonly NoteTreeRow[];
  activeId: string | null;
  collapsed: boolean;
  search: string;
  nameOf(note: Note): string;
  onToggleCollapsed(): void;
  onExpand(): void;
  onNewNote(parentId?: string): void;
  onSearch(text: string): void;
  onSelectRow(row: NoteTreeRow): void;
}

function isPinned(note: Note): boolean {
  return note.pinnedAt !== undefined && note.pinnedAt !== null && note.pinnedAt !== 0;
}

export function NotesSidebar({ rows, activeId, collapsed, search, nameOf, onToggleCollapsed, onExpand, onNewNote, onSearch, onSelectRow }: Props) {
  const searchInput = useRef<HTMLInputElement>(null);
  const button = 'rounded-md px-2 py-1 text-sm hover:bg-neutral-200';
  return (
    <aside className="notes-sidebar flex shrink-0 flex-col border-r border-neutral-200" style={{ width: collapsed ? 56 : 280 }}>
      <div className="flex items-center gap-1 p-2">
        <button type="button" className={button} title="Collapse Notes" aria-label="Collapse Notes" onClick={onToggleCollapsed}>
          ☰
        </button>
        <button type="button" className={button} title="New top-level note (Ctrl+N)" aria-label="New top-level note (Ctrl+N)" onClick={() => onNewNote()}>
          {collapsed ? '+' : '+ New note'}
        </button>
      </div>
      {collapsed ? (
        <button
          type="button"
          className={button}
          aria-label="Search notes"
          onClick={() => {
            onExpand();
            setTimeout(() => searchInput.current?.focus(), 100);
          }}
        >
          ⌕
        </button>
      ) : (
        <>
          <input
            ref={searchInput}
            className="notes-search mx-2 rounded-md border border-neutral-200 px-2 py-1 text-sm placeholder:text-neutral-500"
            placeholder="Search notes..."
            value={search}
            onChange={(event) => onSearch(event.target.value)}
          />
          <hr className="my-2 border-neutral-200" />
          {/* A tree only while it has rows: an empty one would be a tree without items. */}
          <div className="notes-tree min-h-0 flex-1 overflow-y-auto" role={rows.length === 0 ? undefined : 'tree'}>
            {rows.length === 0 ? (
              <p className="p-3 text-sm text-neutral-500">{search !== '' ? 'No results' : 'No notes yet'}</p>
            ) : (
              rows.map((row) => {
                const name = nameOf(row.note);
                const current = row.note.id === activeId;
                return (
                  <div
                    key={row.note.id}
                    role="treeitem"
                    aria-current={current ? 'true' : undefined}
                    aria-expanded={row.hasChildren ? row.isExpanded : undefined}
                    data-note-id={row.note.id}
                    className={`notes-row flex cursor-pointer items-center gap-1 py-1 pr-2 ${current ? 'bg-neutral-200' : 'hover:bg-neutral-100'}`}
                    style={{ paddingLeft: 8 + INDENT_PX * Math.min(row.depth, MAX_INDENT_LEVELS) }}
                    onClick={() => onSelectRow(row)}
                  >
                    {row.hasChildren ? (
                      <span
                        role="button"
                        className="w-4 text-xs"
                        title={row.isExpanded ? 'Collapse' : 'Expand'}
                        aria-label={`${row.isExpanded ? 'Collapse' : 'Expand'} ${name}`}
                        aria-expanded={row.isExpanded}
                      >
                        {row.isExpanded ? '▾' : '▸'}
                      </span>
                    ) : (
                      <span className="w-4" />
                    )}
                    <div className="min-w-0 flex-1">
                      <div className="truncate text-sm" title={name}>
                        {isPinned(row.note) && <span role="img" aria-label="Pinned" className="mr-1 inline-block size-2 rounded-full bg-amber-500" />}
                        {name}
                      </div>
                      <div className="text-xs text-neutral-500">{relativeTimeLabel(row.note.updatedAt)}</div>
                    </div>
                    <button
                      type="button"
                      className="rounded px-1 text-sm hover:bg-neutral-300"
                      title={`New subnote under ${name}`}
                      aria-label={`New subnote under ${name}`}
                      onClick={(event) => {
                        event.stopPropagation();
                        onNewNote(row.note.id);
                      }}
                    >
                      +
                    </button>
                  </div>
                );
              })
            )}
          </div>
        </>
      )}
    </aside>
  );
}
