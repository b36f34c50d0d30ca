// A notice over the notes window while something keeps its notes from the store: notes.json
// cannot be read (it goes once a load succeeds), or a save could not write (it goes once one
// writes). `kind` names it for styles and tests.
export function ProblemNotice({ kind, lines }: { kind: 'store-problem' | 'save-problem'; lines: readonly [string, string, string] }) {
  const [title, place, promise] = lines;
  return (
    <div role="alert" className={`${kind} border-b border-amber-300 bg-amber-50 px-4 py-2 text-sm text-amber-900`}>
      <p className="font-semibold">{title}</p>
      <p className="break-all font-mono text-xs">{place}</p>
      <p>{promise}</p>
    </div>
  );
}
