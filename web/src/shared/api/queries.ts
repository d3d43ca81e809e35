// Server reads that several features show.
import { queryOptions } from "@tanstack/react-query";
import { api, unwrap } from "./client";
import { keys } from "./keys";

export const healthQuery = queryOptions({
  queryKey: keys.health,
  queryFn: () => unwrap(api.GET("/api/health")),
  refetchInterval: 30000,
});

export const serverQuery = queryOptions({
  queryKey: keys.server,
  queryFn: () => unwrap(api.GET("/api/server")),
  staleTime: Infinity,
});

// The person's own settings: spoilers hidden and the like.
export const preferencesQuery = queryOptions({
  queryKey: keys.preferences,
  queryFn: () => unwrap(api.GET("/api/me/preferences")),
});

export const showQuery = (id: number) =>
  queryOptions({
    queryKey: keys.show(id),
    queryFn: () => unwrap(api.GET("/api/shows/{id}", { params: { path: { id } } })),
  });

export const movieQuery = (id: number) =>
  queryOptions({
    queryKey: keys.movie(id),
    queryFn: () => unwrap(api.GET("/api/movies/{id}", { params: { path: { id } } })),
  });

// The person's own lists, then the household's.
export const listsQuery = queryOptions({
  queryKey: keys.lists,
  queryFn: () => unwrap(api.GET("/api/lists")),
});

// The sources lists are made from, and how many lists the person may make.
export const listSourcesQuery = queryOptions({
  queryKey: keys.listSources,
  queryFn: () => unwrap(api.GET("/api/list-sources")),
  staleTime: 60000,
});
