// Checks on values read from the blob or received from another window.

// A JSON object: not null, not a list.
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// JSON with object keys sorted, so that two copies of one record compare equal.
export function canonicalJson(value: unknown): string {
  return JSON.stringify(value, (_key, item: unknown) =>
    isRecord(item)
      ? Object.fromEntries(
          Object.entries(item).sort(([a], [b]) => {
            // Stryker disable next-line EqualityOperator: one object's keys differ, so <= orders as <, and >= orders every copy in reverse alike
            if (a < b) return -1;
            // Stryker disable next-line ConditionalExpression,EqualityOperator: one object's keys differ, and the engine's sort only asks whether a result is below 0
            return a > b ? 1 : 0;
          }),
        )
      : item,
  );
}
