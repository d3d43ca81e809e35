// A cast member's page: their picture and the films and series of the
// library they are in.
import { useQuery } from "@tanstack/react-query";
import { Link, useRouter } from "@tanstack/react-router";
import { ApiError, api, unwrap } from "../../shared/api/client";
import { keys } from "../../shared/api/keys";
import type { PersonTitle } from "../../shared/api/types";
import { Picture, PosterCard, imageSizes } from "../../shared/cards";
import { NotLoaded } from "./parts";
import { count } from "../../shared/format";

// A person the library does not hold stays unknown: a 404 is not asked again.
export const personQuery = (id: number) => ({
  queryKey: keys.person(id),
  queryFn: () => unwrap(api.GET("/api/people/{personId}", { params: { path: { personId: id } } })),
  retry: (failures: number, e: unknown) => failures < 1 && !(e instanceof ApiError && (e.status === 404 || e.sessionLost)),
});

export function PersonScreen({ personId }: { personId: number }) {
  const router = useRouter();
  const person = useQuery(personQuery(personId));
  if (!person.data)
    return (
      <NotLoaded pending={person.isPending} error={person.error} fallback="Couldn’t load this person. Try again.">
        <p className="actions">
          <button type="button" onClick={() => router.history.back()}>
            Back
          </button>
          <Link to="/" className="button">
            Home
          </Link>
        </p>
      </NotLoaded>
    );
  const p = person.data;
  const facts = [
    p.movies.length ? count(p.movies.length, "movie") : "",
    p.shows.length ? count(p.shows.length, "show") : "",
  ].filter(Boolean);
  return (
    <main className="page person-page">
      <header className="person-head">
        <div className="person-picture">
          <Picture path={p.profilePath} size={imageSizes.profile} shape="poster" alt={p.name} />
        </div>
        <div>
          <h1>{p.name}</h1>
          {facts.length > 0 && <p className="facts">{facts.join(" · ")} in your library</p>}
        </div>
      </header>
      {p.movies.length === 0 && p.shows.length === 0 && <p className="hint">None of this person’s movies or shows are in your library now.</p>}
      <Titles heading="Movies" items={p.movies} />
      <Titles heading="TV Shows" items={p.shows} />
    </main>
  );
}

function Titles({ heading, items }: { heading: string; items: PersonTitle[] }) {
  if (items.length === 0) return null;
  const id = `person-${heading.toLowerCase().replace(/\W+/g, "-")}`;
  return (
    <section className="title-section" aria-labelledby={id}>
      <h2 id={id}>{heading}</h2>
      <div className="strip">
        {items.map((t) => (
          <PosterCard key={`${t.kind}-${t.id}`} item={t} line={t.character || undefined} />
        ))}
      </div>
    </section>
  );
}
