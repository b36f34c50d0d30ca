// A cancellation travels as an abort: an error named "AbortError" that callers end on silently.
export function abortError(message: string): Error {
  const error = new Error(message);
  error.name = 'AbortError';
  return error;
}
