// History ids: "t-<ms>", and when that is taken (in the list, or made by this page before)
// "t-<ms>-<n>" with the smallest free n from 2, so two entries made in one millisecond keep their
// own entry and their own stored audio.
export function createRecordIdMaker(now: () => number = Date.now) {
  const made = new Set<string>();
  return function nextRecordId(existing: Iterable<string>): string {
    const taken = new Set(existing);
    const base = `t-${now()}`;
    let id = base;
    for (let n = 2; taken.has(id) || made.has(id); n += 1) id = `${base}-${n}`;
    made.add(id);
    return id;
  };
}
