// Why the window's last save could not write, as the program answers it, and what the notice over
// the window says meanwhile: the file, the system's reason, and that the changes are kept and
// saved again. The notice goes with the next save that writes.
export interface SaveProblem {
  file: string;
  reason: string;
  // Another program holds the notes file's lock.
  busy: boolean;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

// The problem a save's answer reports ({unsaved: {file, reason, busy}}), or none for a save
// that wrote.
export function saveProblemOf(answer: unknown): SaveProblem | undefined {
  if (!isRecord(answer) || !isRecord(answer.unsaved)) return undefined;
  const { file, reason, busy } = answer.unsaved;
  return {
    file: typeof file === 'string' && file !== '' ? file : 'notes.json',
    reason: typeof reason === 'string' && reason !== '' ? reason : 'The notes store did not say why',
    busy: busy === true,
  };
}

function fileName(path: string): string {
  const name = path.split(/[\\/]/).pop();
  return name === undefined || name === '' ? path : name;
}

// The notice's lines: its heading, the file and the reason, and the promise.
export function saveNoticeLines(problem: SaveProblem): [string, string, string] {
  const name = fileName(problem.file);
  if (problem.busy) {
    return [
      `${name} is in use by another program; your changes are kept and saved when it lets go`,
      problem.file,
      'Quillo Notes tries again every second.',
    ];
  }
  return [
    `Quillo Notes could not save ${name}`,
    `${problem.file}: ${problem.reason}`,
    'Your changes are kept in this window and saved again every second until it works.',
  ];
}
