// A failed request to an outside service in words a person reads: the service's own message
// when it answered with one, never its raw body or a status line; when it did not answer, what
// failed and at which address. Cancellations pass through unchanged, so callers still end them
// silently.
import { APIConnectionError, APIConnectionTimeoutError, APIError, APIUserAbortError } from 'groq-sdk';
import { serviceAddress, type ServiceName } from './addresses';

const SERVICE_NAMES: Partial<Record<ServiceName, string>> = { groq: 'Groq', gemini: 'Gemini' };

export function connectionFailedText(service: ServiceName): string {
  return `Could not connect to ${SERVICE_NAMES[service] ?? service} at ${serviceAddress(service)} (refused or unreachable).`;
}

export function noAnswerInTimeText(service: ServiceName): string {
  return `${SERVICE_NAMES[service] ?? service} at ${serviceAddress(service)} did not answer in time.`;
}

export function rejectedText(service: ServiceName, status: number): string {
  return `${SERVICE_NAMES[service] ?? service} rejected the request (${status}).`;
}

// The message of an error body in the form both providers use: {"error": {"message": ...}}.
export function bodyMessage(body: unknown): string | null {
  const message = (body as { error?: { message?: unknown } } | null)?.error?.message;
  return typeof message === 'string' && message !== '' ? message : null;
}

export function isCancellation(error: unknown): boolean {
  return error instanceof APIUserAbortError || (error as { name?: unknown } | null)?.name === 'AbortError';
}

// A fetch that never got an answer fails with a TypeError whose text each engine words its own
// way ("Failed to fetch", "Load failed", "NetworkError when attempting to fetch resource.").
function isConnectionFailure(error: unknown): boolean {
  return error instanceof TypeError || error instanceof APIConnectionError;
}

// An Error carrying the readable text of a failed request to the service; a cancellation is
// returned as it is.
export function readableServiceError(error: unknown, service: ServiceName): unknown {
  if (isCancellation(error)) return error;
  if (error instanceof APIConnectionTimeoutError || (error as { name?: unknown } | null)?.name === 'TimeoutError') {
    return new Error(noAnswerInTimeText(service));
  }
  if (error instanceof APIError && typeof error.status === 'number') {
    return new Error(bodyMessage(error.error) ?? rejectedText(service, error.status));
  }
  if (isConnectionFailure(error)) return new Error(connectionFailedText(service));
  return error;
}
