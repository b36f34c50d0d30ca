// The notes window's sidebar: collapse, new note, search and the tree of buildVisibleRows.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { relativeTimeLabel, type Note, type NoteTreeRow } from '../model';
import { scrollTopShowingRow, visibleRowRange } from './windowModel';

const INDENT_PX = 14;
const MAX_INDENT_LEVELS = 8;
// Every row has one height (the tree draws only the rows near its view and stands in for the
// others by their height): the first measured row gives it, this before any is.
const ESTIMATED_ROW_PX = 44;
const OVERSCAN_ROWS = 8;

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
  // Changes when relative times are to be read again.
  tick: number;
}

function isPinned(note: Note): boolean {
  return note.pinnedAt !== undefined && note.pinnedAt !== null && note.pinnedAt !== 0;
}

interface RowProps {
  row: NoteTreeRow;
  name: string;
  current: boolean;
  // The relative time is read again at each of the window's ticks.
  tick: number;
  onSelectRow(row: NoteTreeRow): void;
  onNewNote(parentId?: string): void;
}

// A row draws again only when what it shows changed: a key typed into a note's title redraws
// that row, not every row of a long list.
const NoteRow = memo(
  function NoteRow({ row, name, current, onSelectRow, onNewNote }: RowProps) {
    return (
      <div
        role="treeitem"
        aria-current={current ? 'true' : undefined}
        aria-expanded={row.hasChildren ? row.isExpanded : undefined}
        data-note-id={row.note.id}
        className={`notes-row flex h-11 cursor-pointer items-center gap-1 overflow-hidden py-1 pr-2 ${current ? 'bg-neutral-200' : 'hover:bg-neutral-100'}`}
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
  },
  (before, after) =>
    before.row.note === after.row.note &&
    before.row.depth === after.row.depth &&
    before.row.hasChildren === after.row.hasChildren &&
    before.row.isExpanded === after.row.isExpanded &&
    before.name === after.name &&
    before.current === after.current &&
    before.tick === after.tick &&
    before.onSelectRow === after.onSelectRow &&
    before.onNewNote === after.onNewNote,
);

// The tree's rows near its view, between two blank blocks the height of the rows above and
// below; the current row is scrolled into view when it changes.
function NoteTree({ rows, activeId, nameOf, tick, onSelectRow, onNewNote }: Pick<Props, 'rows' | 'activeId' | 'nameOf' | 'tick' | 'onSelectRow' | 'onNewNote'>) {
  const tree = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: window.innerHeight });
  const [rowHeight, setRowHeight] = useState(ESTIMATED_ROW_PX);
  const measure = useCallback(() => {
    const element = tree.current;
    if (element) setView((was) => (was.top === element.scrollTop && was.height === element.clientHeight ? was : { top: element.scrollTop, height: element.clientHeight }));
  }, []);
  useLayoutEffect(() => {
    const element = tree.current;
    if (!element) return;
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [measure]);
  // Measured once a row is drawn (and again when the view's size changes, as a zoom does).
  const measuredAt = useRef<number | null>(null);
  useLayoutEffect(() => {
    if (measuredAt.current === view.height) return;
    const height = tree.current?.querySelector<HTMLElement>('.notes-row')?.getBoundingClientRect().height;
    if (!height) return;
    measuredAt.current = view.height;
    if (Math.abs(height - rowHeight) > 0.5) setRowHeight(height);
  });
  const activeIndex = rows.findIndex((row) => row.note.id === activeId);
  // Only a change of the current row scrolls: the rows moving under it as it is typed into do not.
  const scrolledFor = useRef<string | null>(null);
  useEffect(() => {
    const element = tree.current;
    if (!element || activeIndex < 0 || scrolledFor.current === activeId) return;
    scrolledFor.current = activeId;
    const top = scrollTopShowingRow(activeIndex, element.scrollTop, element.clientHeight, rowHeight);
    if (top !== element.scrollTop) element.scrollTop = top;
  }, [activeId, activeIndex, rowHeight]);
  const { first, end } = visibleRowRange(rows.length, view.top, view.height, rowHeight, OVERSCAN_ROWS);
  return (
    <div ref={tree} className="notes-tree min-h-0 flex-1 overflow-y-auto" role="tree" onScroll={measure}>
      <div aria-hidden="true" style={{ height: first * rowHeight }} />
      {rows.slice(first, end).map((row) => (
        <NoteRow
          key={row.note.id}
          row={row}
          name={nameOf(row.note)}
          current={row.note.id === activeId}
          tick={tick}
          onSelectRow={onSelectRow}
          onNewNote={onNewNote}
        />
      ))}
      <div aria-hidden="true" style={{ height: (rows.length - end) * rowHeight }} />
    </div>
  );
}

export function NotesSidebar({ rows, activeId, collapsed, search, nameOf, onToggleCollapsed, onExpand, onNewNote, onSearch, onSelectRow, tick }: Props) {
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
          {/* A tree only while it has rows: an empty one would be a tree without items. */}
          {rows.length === 0 ? (
            <div className="notes-tree min-h-0 flex-1 overflow-y-auto">
              <p className="p-3 text-sm text-neutral-500">{search !== '' ? 'No results' : 'No notes yet'}</p>
            </div>
          ) : (
            <NoteTree rows={rows} activeId={activeId} nameOf={nameOf} tick={tick} onSelectRow={onSelectRow} onNewNote={onNewNote} />
          )}
        </>
      )}
    </aside>
  );
}
