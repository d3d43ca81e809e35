// Operations the client calls that the server's document does not describe
// yet. Generated types win: a path listed here is dropped from the client's
// view as soon as `schema.d.ts` holds it (see client.ts), so this file only
// shrinks as the server grows.

import type { components } from "./schema";

type NoParams = { query?: never; header?: never; path?: never; cookie?: never };
type Json<T> = { headers: Record<string, unknown>; content: { "application/json": T } };
type Empty = { headers: Record<string, unknown>; content?: never };
type Problem = { headers: Record<string, unknown>; content: { "application/problem+json": ProblemBody } };

export interface ProblemBody {
  type?: string;
  title?: string;
  status?: number;
  detail?: string;
  errors?: { message?: string; location?: string; value?: unknown }[];
}

type Op<Res, Body = never, Params = NoParams, Status extends number = 200> = {
  parameters: Params;
  responses: { [S in Status]: [Res] extends [never] ? Empty : Json<Res> } & { default: Problem };
} & ([Body] extends [never] ? { requestBody?: never } : { requestBody: { content: { "application/json": Body } } });
type Item<Ops> = { parameters: NoParams } & Ops;

export type User = components["schemas"]["User"];
export type SignIn = components["schemas"]["SignIn"];
export type AuthStatus = components["schemas"]["AuthStatus"];
export type Credentials = components["schemas"]["CredentialsInputBody"];
export type ServerInfo = components["schemas"]["ServerInfo"];

export interface LibraryFolder {
  id: number;
  path: string;
  fileCount?: number;
  lastScannedAt?: string;
  lastScanError?: string;
}
export interface Library {
  id: number;
  type: "movie" | "tv";
  name: string;
  path: string;
  folders?: LibraryFolder[];
  fileCount: number;
  missingCount: number;
  pendingCount: number;
  unmatchedCount: number;
  lastScannedAt?: string;
  lastScanError?: string;
  createdAt: string;
  updatedAt: string;
}
export interface PathCheck {
  path: string;
  exists: boolean;
  readable: boolean;
  videoFiles: number;
  sample: string[];
  truncated?: boolean;
}
export interface BrowseResult {
  path: string;
  parent?: string;
  entries: { name: string; path: string }[];
}
export interface LiveCapabilities {
  enabled: boolean;
  allowed: boolean;
  setupComplete?: boolean;
  recording?: boolean;
  canRecord?: boolean;
  cast?: boolean;
}
export interface Settings {
  tmdbConfigured: boolean;
  tmdbKeyHint?: string;
  tmdbKeyFromConfig?: boolean;
  serverName?: string;
}

export interface pendingPaths {
  "/api/libraries": Item<{
    get: Op<{ items: Library[] }, never, { query?: { folderCounts?: boolean } }>;
    post: Op<Library, { type: "movie" | "tv"; name: string; path: string }, NoParams, 201>;
  }>;
  "/api/libraries/{id}/folders": Item<{
    post: Op<Library, { path: string }, { path: { id: number } }, 201>;
  }>;
  "/api/settings": Item<{
    get: Op<Settings>;
    put: Op<Settings, { tmdbApiKey?: string }>;
  }>;
  "/api/settings/browse": Item<{ get: Op<BrowseResult, never, { query?: { path?: string } }> }>;
  "/api/settings/check-path": Item<{ post: Op<PathCheck, { path: string }> }>;
  "/api/settings/tmdb/test": Item<{ post: Op<{ ok?: boolean }, { apiKey: string }> }>;
  "/api/live-tv/capabilities": Item<{ get: Op<LiveCapabilities> }>;
}
