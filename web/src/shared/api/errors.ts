// How a failed request reads on screen: a request that never got an answer
// says so in words (never the browser's "Failed to fetch"); a refusal keeps
// its own text.
import { sentence } from "../format";
import { ApiError, isNetworkError } from "./client";

// A read that got no answer.
export const UNREACHABLE = "Couldn’t reach the server. Check the connection; this page updates when the server answers again.";

export const SAVE_UNANSWERED = "The server didn’t answer, so nothing was changed. Check the connection and try again.";
export const SAVE_FAILED = "Something went wrong, and nothing was changed. Try again.";

// A failed read: the network text, the refusal's own message, or `fallback`.
export function readFailureText(e: unknown, fallback = "Something went wrong. Try again."): string {
  if (isNetworkError(e)) return UNREACHABLE;
  if (e instanceof Error && e.message && !isGeneric(e.message)) return sentence(e.message);
  return fallback;
}

// A failed change, as every save status shows it.
export function saveFailureText(e: unknown): string {
  if (isNetworkError(e)) return SAVE_UNANSWERED;
  if (e instanceof ApiError && e.status === 429) return `Too many tries. Wait ${e.retryAfter} seconds and try again.`;
  if (e instanceof Error && e.message && !isGeneric(e.message)) return sentence(e.message);
  return SAVE_FAILED;
}

// The status-only message of an answer that carried no detail.
const isGeneric = (m: string) => m.startsWith("Request failed with status");
