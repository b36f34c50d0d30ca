// Reads what is whole of a damaged JSON text: parsing stops at the first fault, lists keep the
// items that ended before it, and the outer objects (the blob and its state, down to
// `partialObjectDepth`) keep the members that ended before it. A deeper object that breaks off
// is dropped whole, so no record is read with half its fields.
export interface JsonFault {
  message: string;
  line: number;
  column: number;
}

export interface JsonPrefix {
  value: unknown;
  fault: JsonFault | null;
}

const WHITESPACE = new Set([' ', '\t', '\n', '\r']);
const NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const LITERALS: [string, unknown][] = [
  ['true', true],
  ['false', false],
  ['null', null],
];

class Stop extends Error {
  constructor(
    readonly reason: string,
    readonly offset: number,
  ) {
    super(reason);
  }
}

function position(text: string, offset: number): { line: number; column: number } {
  let line = 1;
  let lineStart = 0;
  // Stryker disable next-line EqualityOperator: no fault lies on a line break, since each is found after the white space before it
  for (let index = 0; index < offset; index += 1) {
    if (text[index] === '\n') {
      line += 1;
      lineStart = index + 1;
    }
  }
  return { line, column: offset - lineStart + 1 };
}

export function readJsonPrefix(text: string, partialObjectDepth = 1): JsonPrefix {
  let at = 0;
  let stop: Stop | null = null;

  const skipWhitespace = () => {
    while (WHITESPACE.has(text[at])) at += 1;
  };
  const fail = (reason: string): never => {
    throw new Stop(at >= text.length ? 'the text ends early' : reason, at);
  };
  const expect = (character: string) => {
    skipWhitespace();
    if (text[at] !== character) fail(`"${character}" expected`);
    at += 1;
  };

  const readString = (): string => {
    const start = at;
    at += 1;
    // Stryker disable next-line EqualityOperator: one step past the end is taken back to the end below
    while (at < text.length && text[at] !== '"') at += text[at] === '\\' ? 2 : 1;
    if (at >= text.length) {
      at = text.length;
      // Stryker disable next-line StringLiteral: at the end, fail says the text ends early whatever the reason
      fail('the text ends early');
    }
    at += 1;
    try {
      return JSON.parse(text.slice(start, at)) as string;
    } catch {
      at = start;
      return fail('a broken text value');
    }
  };

  const readScalar = (): unknown => {
    const character = text[at];
    if (character === '"') return readString();
    NUMBER.lastIndex = at;
    const number = NUMBER.exec(text);
    if (number) {
      // A number that runs to the end of the text may have lost its last digits.
      if (at + number[0].length >= text.length) fail('the text ends early');
      at += number[0].length;
      return Number(number[0]);
    }
    for (const [word, value] of LITERALS) {
      if (text.startsWith(word, at)) {
        at += word.length;
        return value;
      }
    }
    return fail('an unexpected character');
  };

  // After an item of a list or object: true at its closing character (taken), false after a
  // comma, null when neither came (the fault recorded).
  const next = (closing: string): boolean | null => {
    try {
      skipWhitespace();
      if (text[at] === closing) {
        at += 1;
        return true;
      }
      expect(',');
      return false;
    } catch (error) {
      record(error);
      return null;
    }
  };

  // Returns the value, or undefined when nothing of it is whole. Once `stop` is set every
  // caller returns what it has so far.
  const readValue = (depth: number): unknown => {
    skipWhitespace();
    if (text[at] === '[') return readList(depth);
    if (text[at] === '{') return readObject(depth);
    return readScalar();
  };

  const readList = (depth: number): unknown[] => {
    const items: unknown[] = [];
    at += 1;
    skipWhitespace();
    if (text[at] === ']') {
      at += 1;
      return items;
    }
    for (;;) {
      const item = guarded(() => readValue(depth + 1));
      if (item !== undefined) items.push(item);
      if (stop || next(']') !== false) return items;
    }
  };

  const readObject = (depth: number): Record<string, unknown> | undefined => {
    const members: Record<string, unknown> = {};
    const partial = () => (depth <= partialObjectDepth ? members : undefined);
    at += 1;
    skipWhitespace();
    if (text[at] === '}') {
      at += 1;
      return members;
    }
    for (;;) {
      let name: string;
      try {
        skipWhitespace();
        if (text[at] !== '"') fail('a member name expected');
        name = readString();
        expect(':');
      } catch (error) {
        record(error);
        return partial();
      }
      const value = guarded(() => readValue(depth + 1));
      if (stop) {
        if (value !== undefined) members[name] = value;
        return partial();
      }
      members[name] = value;
      const closed = next('}');
      if (closed === true) return members;
      if (closed === null) return partial();
    }
  };

  function record(error: unknown): void {
    if (!(error instanceof Stop)) throw error;
    stop ??= error;
  }

  function guarded(read: () => unknown): unknown {
    try {
      return read();
    } catch (error) {
      record(error);
      return undefined;
    }
  }

  const value = guarded(() => readValue(0));
  if (!stop) {
    skipWhitespace();
    if (at < text.length) stop = new Stop('text after the end', at);
  }
  if (!stop) return { value, fault: null };
  return { value, fault: { message: stop.reason, ...position(text, stop.offset) } };
}
