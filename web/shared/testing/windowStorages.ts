// Web storage as the desktop program's windows see it: each window's page runs in a web process
// of its own, which holds its own copy of the origin's storage. A window's write changes its copy
// and the stored data at once, and reaches the other windows' copies only when `deliver` runs,
// as it reaches another process a moment later (after an event sent at the same time, often).

class WindowCopy implements Storage {
  readonly items: Map<string, string>;

  constructor(
    private readonly hub: WindowStorages,
    items: Map<string, string>,
  ) {
    this.items = new Map(items);
  }

  get length(): number {
    return this.items.size;
  }

  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
    this.hub.written(this, key, String(value));
  }

  removeItem(key: string): void {
    this.items.delete(key);
    this.hub.written(this, key, null);
  }

  clear(): void {
    for (const key of [...this.items.keys()]) this.removeItem(key);
  }
}

export class WindowStorages {
  private readonly stored = new Map<string, string>();
  private readonly copies: WindowCopy[] = [];
  private readonly pending = new Map<WindowCopy, [string, string | null][]>();
  // Every write that reached the stored data, in order, with the writing copy's place in the
  // order the copies were opened.
  readonly writes: { key: string; value: string | null; writer: number }[] = [];

  // A page that loads now: its copy starts from what is stored.
  open(): Storage {
    const copy = new WindowCopy(this, this.stored);
    this.copies.push(copy);
    this.pending.set(copy, []);
    return copy;
  }

  // Every write so far reaches every other copy.
  deliver(): void {
    for (const copy of this.copies) {
      for (const [key, value] of this.pending.get(copy) ?? []) {
        if (value === null) copy.items.delete(key);
        else copy.items.set(key, value);
      }
      this.pending.set(copy, []);
    }
  }

  storedItem(key: string): string | null {
    return this.stored.get(key) ?? null;
  }

  storedJson(key: string): { state: Record<string, unknown>; version: unknown } {
    return JSON.parse(this.storedItem(key) ?? 'null');
  }

  seed(key: string, value: string): void {
    this.stored.set(key, value);
  }

  writesOf(key: string): number {
    return this.writes.filter((write) => write.key === key).length;
  }

  written(from: WindowCopy, key: string, value: string | null): void {
    if (value === null) this.stored.delete(key);
    else this.stored.set(key, value);
    this.writes.push({ key, value, writer: this.copies.indexOf(from) });
    for (const copy of this.copies) if (copy !== from) this.pending.get(copy)?.push([key, value]);
  }
}
