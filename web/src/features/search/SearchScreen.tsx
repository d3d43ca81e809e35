// The search page: what the library holds for the text, in sections that
// the chips narrow.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import { readFailureText } from "../../shared/api/errors";
import type { SearchEpisode } from "../../shared/api/types";
import { Picture, imageSizes } from "../../shared/cards";
import { useLiveCapabilities } from "../live-tv";
import { searchQuery } from "./queries";
import { chips, episodeCode, narrowed, sections, type Kind, type Title } from "./rank";

export function SearchScreen({ q }: { q?: string }) {
  const text = (q ?? "").trim();
  const live = useLiveCapabilities();
  const liveShown = live.enabled && live.allowed;
  const search = useQuery({ ...searchQuery(text), enabled: text !== "" });
  const [kind, setKind] = useState<Kind>("all");

  if (text === "")
    return (
      <main className="page search-page">
        <h1>Search</h1>
        <p className="hint">
          Type in the box at the top to search the titles of movies, shows and episodes{liveShown ? ", and the live TV guide" : ""}.
        </p>
      </main>
    );
  if (search.isPending)
    return (
      <main className="page search-page">
        <p role="status">Searching…</p>
      </main>
    );
  if (!search.data)
    return (
      <main className="page search-page">
        <p className="error" role="alert">
          {readFailureText(search.error, "Couldn’t search the library.")}
        </p>
      </main>
    );

  const results = search.data;
  const list = chips(results);
  if (list[0]!.count === 0)
    return (
      <main className="page search-page">
        <h1>Nothing in your library matches “{text}”</h1>
        <p className="hint">
          Check the spelling, or try fewer words. Search looks at the titles of movies, shows and episodes
          {liveShown ? ", and at the live TV guide" : ""}.
        </p>
        <p className="actions">
          <Link to="/movies" className="button">
            Browse movies
          </Link>
          <Link to="/tv" className="button">
            Browse TV shows
          </Link>
        </p>
      </main>
    );

  const current = list.some((c) => c.kind === kind) ? kind : "all";
  const s = narrowed(sections(results, text), current);
  const titles = (kindOf: Title["kind"], items: Title["item"][]) => items.map((item) => ({ kind: kindOf, item }) as Title);
  return (
    <main className="page search-page">
      <h1>Results for “{text}”</h1>
      <div className="chips" role="group" aria-label="Narrow the results">
        {list.map((c) => (
          <button key={c.kind} type="button" className="chip" aria-pressed={c.kind === current} onClick={() => setKind(c.kind)}>
            {c.label} <span className="count">{c.count}</span>
          </button>
        ))}
      </div>
      {s.best && <TitleSection heading="Best match" titles={[s.best]} />}
      {s.shows.length > 0 && <TitleSection heading={s.best?.kind === "show" ? "More shows" : "Shows"} titles={titles("show", s.shows)} />}
      {s.movies.length > 0 && <TitleSection heading={s.best?.kind === "movie" ? "More movies" : "Movies"} titles={titles("movie", s.movies)} />}
      {s.episodes.length > 0 && <EpisodeSection episodes={s.episodes} />}
    </main>
  );
}

function headId(heading: string) {
  return "search-" + heading.toLowerCase().replace(/\W+/g, "-");
}

function TitleSection({ heading, titles }: { heading: string; titles: Title[] }) {
  return (
    <section className="title-section" aria-labelledby={headId(heading)}>
      <h2 id={headId(heading)}>{heading}</h2>
      <ul className="strip">
        {titles.map((t) => (
          <li key={`${t.kind}-${t.item.id}`} className="poster-card">
            <TitleLink title={t}>
              <Picture path={t.item.posterPath} size={imageSizes.poster} shape="poster" />
              <span className="card-title">{t.item.title}</span>
            </TitleLink>
            <span className="card-line">{[t.kind === "movie" ? "Movie" : "TV show", t.item.year ? String(t.item.year) : ""].filter(Boolean).join(" · ")}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

function TitleLink({ title, children }: { title: Title; children: ReactNode }) {
  return title.kind === "movie" ? (
    <Link to="/movies/$movieId" params={{ movieId: String(title.item.id) }} className="card-link">
      {children}
    </Link>
  ) : (
    <Link to="/shows/$showId" params={{ showId: String(title.item.id) }} className="card-link">
      {children}
    </Link>
  );
}

function EpisodeSection({ episodes }: { episodes: SearchEpisode[] }) {
  return (
    <section className="title-section" aria-labelledby="search-episodes">
      <h2 id="search-episodes">Episodes</h2>
      <ul className="strip episode">
        {episodes.map((e) => (
          <li key={e.id} className="episode-card">
            <Link
              to="/shows/$showId/seasons/$number/episodes/$episodeId"
              params={{ showId: String(e.showId), number: String(e.seasonNumber), episodeId: String(e.id) }}
              className="card-link"
            >
              <Picture path={e.stillPath ?? e.showPosterPath} size={imageSizes.still} shape="wide" />
              <span className="card-title">{e.title}</span>
              <span className="card-line">
                {e.showTitle} · {episodeCode(e)}
              </span>
            </Link>
          </li>
        ))}
      </ul>
    </section>
  );
}
