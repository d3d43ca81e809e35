// Parts the film and series pages share: the header, the cast strip and the pickers.
import { Link } from "@tanstack/react-router";
import type { ReactNode } from "react";
import { readFailureText } from "../../shared/api/errors";
import type { Credit, CrewMember } from "../../shared/api/types";
import { Picture, imageSizes, imageUrl } from "../../shared/cards";
import { crewNote, type Choice } from "./movie";

// A title page's header: the backdrop behind the way back, the poster, the
// title and what the page puts under it.
export function TitleHead({ back, title, children }: {
  back: { to: "/movies" | "/tv"; label: string };
  title: { title: string; posterPath?: string; backdropPath?: string };
  children: ReactNode;
}) {
  const backdrop = imageUrl(imageSizes.hero, title.backdropPath);
  return (
    <header className="title-head" style={backdrop ? { backgroundImage: `url("${backdrop}")` } : undefined}>
      <div className="title-shade">
        <Link to={back.to} className="back">
          <span aria-hidden="true">‹ </span>
          {back.label}
        </Link>
        <div className="title-top">
          <div className="title-poster">
            <Picture path={title.posterPath} size={imageSizes.poster} shape="poster" alt={`Poster of ${title.title}`} />
          </div>
          <div className="title-text">
            <h1>{title.title}</h1>
            {children}
          </div>
        </div>
      </div>
    </header>
  );
}

export function Picker({ label, value, choices, onChange }: { label: string; value: string; choices: Choice[]; onChange: (v: string) => void }) {
  return (
    <label className="picker">
      <span>{label}</span>
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        {choices.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export function CastAndCrew({ credits, crew }: { credits: Credit[]; crew?: CrewMember[] }) {
  const note = crewNote(crew);
  if (!note && credits.length === 0) return null;
  return (
    <section className="title-section" aria-labelledby="cast-head">
      <h2 id="cast-head">{note ? "Cast and crew" : "Cast"}</h2>
      {note && <p className="crew-note">{note}</p>}
      {credits.length > 0 && (
        <ul className="strip cast">
          {credits.map((c, i) => {
            const inner = (
              <>
                <Picture path={c.profilePath} size={imageSizes.profile} shape="poster" />
                <span className="card-title">{c.name}</span>
                {c.character && <span className="card-line">{c.character}</span>}
              </>
            );
            return (
              <li key={`${c.personId ?? c.name}-${i}`} className="cast-card">
                {c.personId ? (
                  <Link to="/people/$personId" params={{ personId: String(c.personId) }} className="card-link">
                    {inner}
                  </Link>
                ) : (
                  inner
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

// A title page whose read has not given its record: "Loading…", or the
// failure's text (with what the page offers after it).
export function NotLoaded({ pending, error, fallback, children }: { pending: boolean; error: unknown; fallback: string; children?: ReactNode }) {
  if (pending) return <main className="page">Loading…</main>;
  return (
    <main className="page">
      <p className="error" role="alert">
        {readFailureText(error, fallback)}
      </p>
      {children}
    </main>
  );
}
