import { useMutation, useQueryClient } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { showsWatchState } from "../../shared/api/keys";

// Marks a film or an episode watched (true) or not, then refreshes every
// read that shows watch state.
export function useWatchedMark(type: "movie" | "episode", id: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (on: boolean) => {
      const path = { params: { path: { type, id } } };
      await unwrap(on ? api.POST("/api/watch/{type}/{id}/watched", path) : api.DELETE("/api/watch/{type}/{id}/watched", path));
    },
    onSettled: () => qc.invalidateQueries({ predicate: showsWatchState }),
  });
}
