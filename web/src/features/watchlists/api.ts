// The watchlist reads and writes, on the server's own types.
import { queryOptions } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import type { Watchlist, WatchlistList, WatchlistTitleDetails, WatchlistsConflict } from "../../shared/api/types";
import type { Target } from "./membership";
import { perTitleKey } from "./membership";

export type { Watchlist, WatchlistList, WatchlistsConflict };
export type TitleDetails = WatchlistTitleDetails;

export const watchlistsKey = ["watchlists"] as const;

export const watchlistsQuery = queryOptions({
  queryKey: watchlistsKey,
  queryFn: () => unwrap(api.GET("/api/me/watchlists")),
});

export const titleWatchlistsQuery = (t: Target) =>
  queryOptions({
    queryKey: perTitleKey(t),
    queryFn: (): Promise<WatchlistList> =>
      unwrap(api.GET("/api/me/watchlists", { params: { query: { mediaType: t.mediaType, tmdbId: t.tmdbId } } })),
  });

const titlePath = (t: Target) => ({ mediaType: t.mediaType, tmdbId: t.tmdbId });

// A removal sent as the page goes away must outlive it.
const lasting = { keepalive: true } as const;

export const saveToOnly = (t: Target, body?: TitleDetails) =>
  unwrap(api.PUT("/api/me/watchlist/titles/{mediaType}/{tmdbId}", { params: { path: titlePath(t) }, body }));

export const saveTo = (t: Target, id: number, body?: TitleDetails) =>
  unwrap(api.PUT("/api/me/watchlists/{id}/titles/{mediaType}/{tmdbId}", { params: { path: { id, ...titlePath(t) } }, body }));

export const removeFromAll = (t: Target) =>
  unwrap(api.DELETE("/api/me/watchlist/titles/{mediaType}/{tmdbId}", { params: { path: titlePath(t) }, ...lasting }));

export const removeFrom = (t: Target, id: number) =>
  unwrap(api.DELETE("/api/me/watchlists/{id}/titles/{mediaType}/{tmdbId}", { params: { path: { id, ...titlePath(t) } }, ...lasting }));

export const createWatchlist = (name: string) => unwrap(api.POST("/api/me/watchlists", { body: { name } }));

export const updateWatchlist = (id: number, body: { name?: string; removeWatched?: boolean }) =>
  unwrap(api.PATCH("/api/me/watchlists/{id}", { params: { path: { id } }, body }));

export const deleteWatchlist = (id: number) => unwrap(api.DELETE("/api/me/watchlists/{id}", { params: { path: { id } } }));
