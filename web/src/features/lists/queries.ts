// The reads of the list screens.
import { queryOptions } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { keys } from "../../shared/api/keys";

// A list, read again every 3 s while the server fetches it.
export const listQuery = (id: number) =>
  queryOptions({
    queryKey: keys.list(id),
    queryFn: () => unwrap(api.GET("/api/lists/{id}", { params: { path: { id } } })),
    refetchInterval: (q) => (q.state.data?.fetching ? 3000 : false),
  });

// What making, changing or deleting a list changes.
export const afterListChange = [["home"], ["rows"], ["row-layout"], ["lists"], ["list-sources"]] as const;
