// TEMPORARY: the sources record stands in here until GET /api/list-sources is in the API document; replaced by the generated type then.
import type { Draft, MediaType } from "./logic";
export type Sources = {
  sources: { kind: string; ready: boolean; reason?: string; charts?: string[] }[];
  movieGenres: { id: number; name: string }[];
  tvGenres: { id: number; name: string }[];
  lists: number;
  maxLists: number;
};
export function useSources(): Sources | undefined {
  return undefined;
}
export function Preview(_: { draft: Draft; mediaType: MediaType; limit: number; sources?: Sources }) {
  return null;
}
