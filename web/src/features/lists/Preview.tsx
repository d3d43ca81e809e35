// The preview of a list that is not made yet: asked 500 ms after the last
// change, and kept by the request (an import by its text's hash).
import { useQuery } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText } from "../../shared/api/errors";
import { listSourcesQuery } from "../../shared/api/queries";
import type { MediaListSources } from "../../shared/api/types";
import { number } from "../../shared/format";
import { useSettled } from "../../shared/settled";
import { EntryCard } from "./Entry";
import { previewKey, sourceOf, type Draft, type MediaType } from "./logic";

export type Sources = MediaListSources;

export function useSources(): Sources | undefined {
  return useQuery(listSourcesQuery).data;
}

const SHOWN = 20;

export function Preview({ draft, mediaType, limit, sources }: { draft: Draft; mediaType: MediaType; limit: number; sources?: Sources }) {
  const request = { mediaType, source: sourceOf(draft), limit };
  const key = previewKey(request);
  const text = JSON.stringify(key);
  const asked = useSettled(request, 500, text);
  const src = sources?.sources.find((s) => s.kind === draft.kind);
  const ready = !src || src.ready;
  const waiting = JSON.stringify(previewKey(asked)) !== text;
  const preview = useQuery({
    queryKey: previewKey(asked),
    queryFn: () => unwrap(api.POST("/api/lists/preview", { body: asked })),
    staleTime: 300000,
    retry: false,
    enabled: ready && !waiting,
  });
  return (
    <section className="list-preview" aria-label="Preview" aria-busy={waiting || preview.isFetching}>
      <h2>Preview</h2>
      {!ready ? (
        <p className="hint">Nothing to preview until {src!.name} is connected.</p>
      ) : waiting || preview.isPending ? (
        <p className="hint">Looking…</p>
      ) : preview.isError ? (
        <p className="error">{readFailureText(preview.error, "Couldn’t preview this list. Try again.")}</p>
      ) : draft.kind === "import" ? (
        <p className="hint">
          {number(preview.data.total)} titles read, {number(preview.data.inLibrary)} in your library
          {(preview.data.notFound ?? 0) > 0 && `, ${number(preview.data.notFound!)} not found on TMDB`}. An import’s titles are on its page.
        </p>
      ) : (
        <>
          <p className="hint">
            First {SHOWN}, as the row will show them · {number(preview.data.inLibrary)} of {number(preview.data.total)} in your library
          </p>
          <ul className="list-entries">
            {preview.data.items.slice(0, SHOWN).map((e) => (
              <li key={`${e.rank}-${e.mediaType}-${e.tmdbId ?? e.title}`}>
                <EntryCard entry={e} />
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
