import { queryOptions } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { keys } from "../../shared/api/keys";

// One search of the library; the header's list and the search page share
// the answers.
export const searchQuery = (q: string) =>
  queryOptions({
    queryKey: keys.search(q),
    queryFn: ({ signal }) => unwrap(api.GET("/api/search", { params: { query: { q } }, signal })),
    staleTime: 30000,
  });
