// The one API client of the page: typed by the server's OpenAPI document,
// with the error model every screen shares.
import createClient from "openapi-fetch";
import type { paths } from "./schema";

// A failed answer: the problem's detail (or the status), its type and how
// long to wait before trying again.
export class ApiError extends Error {
  override name = "ApiError";
  readonly status: number;
  readonly type?: string;
  readonly retryAfter: number;
  readonly body: unknown;
  // Whether this answer means the session was lost (see losesSession).
  readonly sessionLost: boolean;

  constructor(status: number, body: unknown, retryAfterHeader?: string | null, url = "") {
    super(problemDetail(body) ?? `Request failed with status ${status}`);
    this.status = status;
    this.body = body;
    this.sessionLost = losesSession(status, url);
    const t = isObject(body) && typeof body.type === "string" ? body.type : undefined;
    this.type = t;
    this.retryAfter = parseRetryAfter(retryAfterHeader);
  }

  // The last path element of the problem type after "/problems/".
  get slug(): string {
    return problemSlug(this.type);
  }
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function problemDetail(body: unknown): string | undefined {
  if (isObject(body) && typeof body.detail === "string" && body.detail !== "") return body.detail;
  return undefined;
}

export function problemSlug(type: string | undefined): string {
  if (!type) return "";
  const i = type.lastIndexOf("/problems/");
  if (i < 0) return "";
  return type.slice(i + "/problems/".length).split(/[/?#]/)[0] ?? "";
}

// Seconds to wait: the header as a number, at least 1; 30 when it is
// absent, 0 or not a number.
export function parseRetryAfter(v: string | null | undefined): number {
  if (v == null || v.trim() === "") return 30;
  const n = Number(v.trim());
  if (!Number.isFinite(n) || n <= 0) return 30;
  return Math.max(1, Math.ceil(n));
}

// A request that never got an answer (no ApiError, a fetch failure).
export function isNetworkError(e: unknown): boolean {
  return e instanceof TypeError || (e instanceof Error && e.name === "NetworkError");
}

export const CONFIRM_TYPE_SLUG = "confirm-password";

export function isConfirmationRequired(e: unknown): e is ApiError {
  return e instanceof ApiError && e.status === 403 && e.slug === CONFIRM_TYPE_SLUG;
}

// Query values: a missing or null value and an empty list are left out; a
// list repeats its key once per element.
export function serializeQuery(q: Record<string, unknown> | undefined): string {
  if (!q) return "";
  const parts: string[] = [];
  for (const [k, v] of Object.entries(q)) {
    if (v === undefined || v === null) continue;
    const values = Array.isArray(v) ? v : [v];
    for (const one of values) {
      if (one === undefined || one === null) continue;
      parts.push(encodeURIComponent(k) + "=" + encodeURIComponent(String(one)));
    }
  }
  return parts.join("&");
}

// Whether a 401 at this URL means the session was lost (sign-in and setup
// answer 401 for a wrong password instead).
export function losesSession(status: number, url: string): boolean {
  return status === 401 && !url.includes("/api/auth/") && !url.includes("/api/setup");
}

// Every call is typed by the server's own document: an operation the
// document does not describe cannot be called.
export const api = createClient<paths>({
  baseUrl: "",
  querySerializer: (q) => serializeQuery(q as Record<string, unknown>),
  credentials: "same-origin",
});

type FetchResult<T> = { data?: T; error?: unknown; response: Response };

// The data of a successful answer; an ApiError for any other.
export async function unwrap<T>(p: Promise<FetchResult<T>>): Promise<T> {
  const { data, error, response } = await p;
  if (!response.ok) {
    throw new ApiError(response.status, error, response.headers.get("Retry-After"), response.url);
  }
  return data as T;
}
