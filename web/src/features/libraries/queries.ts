// The library reads that several screens share.
import { queryOptions } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { keys } from "../../shared/api/keys";

export const librariesQuery = queryOptions({
  queryKey: keys.libraries,
  queryFn: async () => (await unwrap(api.GET("/api/libraries"))).items ?? [],
});
