// TMDB search by title, ID or link within a library, for matching files and
// for fixing a title's match: the field, the results and the one chosen.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText } from "../../shared/api/errors";
import type { components } from "../../shared/api/schema";
import { Picture } from "../../shared/cards";
import { titleWithYear } from "./logic";
import "./review.css";

export type Candidate = components["schemas"]["Candidate"];

export function CandidateSearch(props: { libraryId: number; initial: string; chosen: Candidate | null; onChoose: (c: Candidate) => void; hint?: boolean }) {
  const [text, setText] = useState(props.initial);
  const q = text.trim();
  const results = useQuery({
    queryKey: ["files", props.libraryId, "candidates", q],
    queryFn: () => unwrap(api.GET("/api/libraries/{id}/candidates", { params: { path: { id: props.libraryId }, query: { q } } })),
    enabled: q !== "",
    staleTime: 60000,
  });
  return (
    <>
      <label>
        Title, ID or link
        <input data-autofocus value={text} onChange={(e) => setText(e.target.value)} />
      </label>
      {props.hint && <p className="hint">Or paste a TMDB, TheTVDB or IMDb ID or link, like tvdb:71256 or tt0115147.</p>}
      <h3>TMDB results</h3>
      {q !== "" && results.isFetching && !results.data && <p>Searching…</p>}
      {results.isError && <p className="error">{readFailureText(results.error)}</p>}
      {results.data && results.data.items.length === 0 && <p>No results.</p>}
      <ul className="candidates">
        {results.data?.items.map((c) => (
          <li key={c.tmdbId} className="candidate">
            <Picture path={c.posterPath} size="w92" shape="poster" />
            <label>
              <input type="radio" name="candidate" checked={props.chosen?.tmdbId === c.tmdbId} onChange={() => props.onChoose(c)} /> {titleWithYear(c)}
              {c.country && <span className="hint"> · {c.country}</span>}
            </label>
          </li>
        ))}
      </ul>
    </>
  );
}
