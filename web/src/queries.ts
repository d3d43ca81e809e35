// The query cache's defaults and the shell's reads.
import { QueryClient, queryOptions } from "@tanstack/react-query";
import { ApiError, api, unwrap } from "./api/client";
import type { LiveCapabilities } from "./api/pending";

export function makeQueryClient() {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 10000, retry: 1, refetchOnWindowFocus: true },
      mutations: { retry: false },
    },
  });
}

export const healthQuery = queryOptions({
  queryKey: ["health"],
  queryFn: () => unwrap(api.GET("/api/health")),
  refetchInterval: 30000,
});

export const serverQuery = queryOptions({
  queryKey: ["server"],
  queryFn: () => unwrap(api.GET("/api/server")),
  staleTime: Infinity,
});

// A route the server does not offer yet answers 404; a library list that
// cannot exist reads as empty rather than as an error.
const missing = (e: unknown) => e instanceof ApiError && (e.status === 404 || e.status === 405);

export const librariesQuery = queryOptions({
  queryKey: ["libraries"],
  queryFn: async () => {
    try {
      return (await unwrap(api.GET("/api/libraries"))).items ?? [];
    } catch (e) {
      if (missing(e)) return [];
      throw e;
    }
  },
});

// Live TV that this server does not offer reads as off and not set up, so
// that nothing waits on it.
export const NO_LIVE_TV: LiveCapabilities = { enabled: false, allowed: false, setupComplete: false };

export const liveCapabilitiesQuery = queryOptions({
  queryKey: ["live-tv", "capabilities"],
  queryFn: async (): Promise<LiveCapabilities> => {
    try {
      return await unwrap(api.GET("/api/live-tv/capabilities"));
    } catch (e) {
      if (missing(e)) return NO_LIVE_TV;
      throw e;
    }
  },
  refetchInterval: 30000,
});
