// One abort signal for a request that ends at the caller's cancel or at a time limit, whichever
// comes first.

export interface LinkedAbort {
  signal: AbortSignal;
  // Stops the timer and the listening; call it once the request and its body are done with.
  cleanup: () => void;
}

export function linkAbortWithTimeout(callerSignal: AbortSignal | null | undefined, ms: number): LinkedAbort {
  const controller = new AbortController();
  const onCallerAbort = () => controller.abort(callerSignal?.reason);
  const timer = setTimeout(() => controller.abort(new DOMException('The operation timed out.', 'TimeoutError')), ms);
  if (callerSignal?.aborted) onCallerAbort();
  else callerSignal?.addEventListener('abort', onCallerAbort, { once: true });
  return {
    signal: controller.signal,
    cleanup: () => {
      clearTimeout(timer);
      callerSignal?.removeEventListener('abort', onCallerAbort);
    },
  };
}

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return '';
}
