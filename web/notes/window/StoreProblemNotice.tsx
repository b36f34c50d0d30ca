// The notice over the notes window while notes.json cannot be read; it goes once a load succeeds.
import type { StoreProblem } from '../sync/notesSync';
import { storeProblemLines } from './windowModel';

export function StoreProblemNotice({ problem }: { problem: StoreProblem }) {
  const [title, place, promise] = storeProblemLines(problem);
  return (
    <div role="alert" className="store-problem border-b border-amber-300 bg-amber-50 px-4 py-2 text-sm text-amber-900">
      <p className="font-semibold">{title}</p>
      <p className="break-all font-mono text-xs">{place}</p>
      <p>{promise}</p>
    </div>
  );
}
