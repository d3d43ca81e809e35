// Home: what is in progress (or the hero), then the rows the server
// arranges for this person, then the totals.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Link, useNavigate } from "@tanstack/react-router";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import { healthQuery, movieQuery } from "../../shared/api/queries";
import type { ContinueItem, HomeData, HomeHero } from "../../shared/api/types";
import { Picture, imageSizes } from "../../shared/cards";
import { number } from "../../shared/format";
import { showNotice } from "../../shared/notices";
import { useAuth } from "../auth";
import { LibraryTitleWatchlist } from "../watchlists";
import { librariesQuery } from "../libraries";
import { useLiveCapabilities } from "../live-tv";
import { Row, RowEditor, fallbackHomeRows, shownRows, topContinue } from "../rows";
import { continueHeading, continueTimes, eyebrow, hiddenPath, withoutContinueItem } from "./continue";

export const homeQuery = {
  queryKey: keys.home,
  queryFn: () => unwrap(api.GET("/api/home", { params: { query: { arranged: true } } })),
};

export function Home({ edit, add }: { edit?: boolean; add?: boolean } = {}) {
  if (edit) return <HomeRows add={!!add} />;
  return <HomeScreen />;
}

// Home's row editor.
function HomeRows({ add }: { add: boolean }) {
  const navigate = useNavigate();
  const libs = useQuery(librariesQuery);
  return (
    <main className="page">
      <RowEditor
        screen="home"
        libraries={libs.data ?? []}
        addOpen={add}
        setAddOpen={(open) => void navigate({ to: "/", search: { edit: true, add: open || undefined } })}
        close={() => void navigate({ to: "/", search: {} })}
      />
    </main>
  );
}

function HomeScreen() {
  const auth = useAuth();
  const admin = !!auth.user?.isAdmin && auth.adminAllowed;
  const home = useQuery(homeQuery);
  const libs = useQuery(librariesQuery);
  const health = useQuery({ ...healthQuery, enabled: admin });
  const live = useLiveCapabilities();
  const liveShown = live.enabled && live.allowed;

  if (home.isPending) return <main className="page">Loading…</main>;
  if (home.isError && !home.data)
    return (
      <main className="page">
        <p className="error" role="alert">
          {readFailureText(home.error, "Couldn’t load Home. Try again.")}
        </p>
      </main>
    );

  const data = home.data;
  const rows = data.rows ?? fallbackHomeRows(data);
  const top = topContinue(rows);
  const below = shownRows(rows, liveShown, top);
  const nothing = !top && below.length === 0;
  const libraries = (libs.data ?? []).map((l) => ({ id: l.id, type: l.type }));
  const t = data.totals;

  return (
    <main className="page home">
      <h1 className="visually-hidden">Home</h1>
      {/* What was loaded stays shown while a refresh fails. */}
      {home.isError && (
        <p className="error" role="alert">
          {readFailureText(home.error, "Couldn’t load Home. Try again.")}
        </p>
      )}
      {admin && (libs.data?.length ?? 0) > 0 && health.data && !health.data.tmdbConfigured && (
        <p className="notice">
          Posters and title details are off. Add a TMDB key in <Link to="/settings/general">Settings › General</Link>.
        </p>
      )}
      {admin && nothing && (
        <p className="notice">
          To watch files now, open a library from <Link to="/settings/libraries">Settings › Libraries</Link>.
        </p>
      )}
      {top ? <ContinueWatching items={top.continue ?? []} /> : data.hero ? <Hero hero={data.hero} /> : null}
      {nothing && !liveShown && (
        <p className="empty">
          Nothing to show yet. Once files are scanned and matched on TMDB, new arrivals and recently aired episodes appear here.
          {admin && " Library status in your account menu says how the scan is going."}
        </p>
      )}
      {below.map((row) => (
        <Row key={row.id} row={row} libraries={libraries} live={<p className="hint">{row.title || "On now"}</p>} />
      ))}
      <footer className="home-foot">
        <Link to="/" search={{ edit: true }}>
          Edit rows
        </Link>
        <p className="hint">Move, hide and add rows. Your order follows you to every device.</p>
        <p className="hint">
          {[`${number(t.movies)} movies`, `${number(t.shows)} shows`, `${number(t.episodes)} episodes`].join(" · ")}
        </p>
      </footer>
    </main>
  );
}

function useHide() {
  const qc = useQueryClient();
  return async (item: ContinueItem, title: string) => {
    const path = { params: { path: hiddenPath(item) } };
    await qc.cancelQueries({ queryKey: keys.home });
    const before = qc.getQueryData<HomeData>(keys.home);
    if (before) qc.setQueryData(keys.home, withoutContinueItem(before, item));
    try {
      await unwrap(api.PUT("/api/watch/{type}/{id}/hidden", path));
    } catch (e) {
      if (before) qc.setQueryData(keys.home, before);
      showNotice(`${title} couldn’t be removed: ${readFailureText(e, "try again")}`);
      return;
    }
    showNotice(`${title} is off Continue watching. Your place is kept.`, {
      icon: "removed",
      undo: () => {
        void unwrap(api.DELETE("/api/watch/{type}/{id}/hidden", path))
          .catch((e: unknown) => showNotice(`${title} couldn’t come back: ${readFailureText(e, "try again")}`))
          .finally(() => void qc.invalidateQueries({ queryKey: keys.home }));
      },
    });
  };
}

function RemoveButton({ item }: { item: ContinueItem }) {
  const hide = useHide();
  const title = continueHeading(item);
  return (
    <button
      type="button"
      className="quiet remove"
      aria-label={`Remove ${title} from Continue watching`}
      title="Remove from this row. Your place is kept."
      onClick={() => void hide(item, title)}
    >
      ✕
    </button>
  );
}

function ResumeLink({ item, children, className }: { item: ContinueItem; children: React.ReactNode; className?: string }) {
  return (
    <Link to="/play/$fileId" params={{ fileId: item.fileId }} className={className}>
      {children}
    </Link>
  );
}

function DetailsLink({ item }: { item: ContinueItem }) {
  if (item.kind === "movie" && item.movieId)
    return (
      <Link to="/movies/$movieId" params={{ movieId: String(item.movieId) }}>
        Movie details
      </Link>
    );
  if (item.showId)
    return (
      <Link to="/shows/$showId" params={{ showId: String(item.showId) }}>
        Episode details
      </Link>
    );
  return null;
}

// The first item's summary: its own, else the film's.
function useFilmOverview(item: ContinueItem): string | undefined {
  const id = item.kind === "movie" && !item.overview ? item.movieId : undefined;
  const film = useQuery({ ...movieQuery(id ?? 0), enabled: id !== undefined });
  return item.overview || film.data?.overview || undefined;
}

function ContinueWatching({ items }: { items: ContinueItem[] }) {
  const [first, ...rest] = items;
  if (!first) return null;
  const next = rest.slice(0, 4);
  const more = rest.slice(4);
  const times = continueTimes(first);
  const overview = useFilmOverview(first);
  return (
    <section className="continue" aria-labelledby="continue-title">
      <h2 id="continue-title">
        Continue watching <span className="hint">{items.length} in progress</span>
      </h2>
      <div className="continue-top">
        <article className="continue-first" data-file={first.fileId}>
          <Picture path={first.stillPath || first.backdropPath} size={imageSizes.hero} shape="wide" />
          <p className="eyebrow">{eyebrow(first)}</p>
          <h3>{continueHeading(first)}</h3>
          {overview && <p className="overview">{overview}</p>}
          <div className="bar" role="progressbar" aria-label={`${times.percent}% watched`} aria-valuenow={times.percent} aria-valuemin={0} aria-valuemax={100}>
            <span style={{ width: `${times.percent}%` }} />
          </div>
          <p className="hint">
            {times.percent}% watched · {times.left} · {times.ends}
          </p>
          <div className="actions">
            <ResumeLink item={first} className="button primary">
              Resume
            </ResumeLink>
            <DetailsLink item={first} />
            <RemoveButton item={first} />
          </div>
        </article>
        {next.length > 0 && (
          <ul className="continue-next">
            {next.map((item) => (
              <li key={`${item.kind}-${item.fileId}`} data-file={item.fileId}>
                <ResumeLink item={item}>
                  <span className="eyebrow">{eyebrow(item)}</span>
                  <strong>{continueHeading(item)}</strong>
                </ResumeLink>
                <RemoveButton item={item} />
              </li>
            ))}
          </ul>
        )}
      </div>
      {more.length > 0 && (
        <ul className="strip">
          {more.map((item) => (
            <li key={`${item.kind}-${item.fileId}`} data-file={item.fileId}>
              <ResumeLink item={item}>
                <Picture path={item.stillPath || item.backdropPath} size={imageSizes.wide} shape="wide" />
                <strong>{continueHeading(item)}</strong>
              </ResumeLink>
              <RemoveButton item={item} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function Hero({ hero }: { hero: HomeHero }) {
  const playTitle = hero.kind === "episode" ? [hero.kicker.replace(/^New episode · /, ""), hero.title].join(" · ") : hero.title;
  return (
    <section className="hero" aria-label={hero.title}>
      <Picture path={hero.backdropPath} size={imageSizes.hero} shape="wide" />
      <p className="eyebrow">{hero.kicker}</p>
      <h2>{hero.title}</h2>
      {hero.facts && <p className="hint">{hero.facts}</p>}
      {hero.overview && <p className="overview clamp-3">{hero.overview}</p>}
      <div className="actions">
        {hero.fileId && (
          <Link to="/play/$fileId" params={{ fileId: hero.fileId }} className="button primary" aria-label={`Play ${playTitle}`}>
            ▶ Play
          </Link>
        )}
        {hero.kind === "movie" && hero.movieId ? (
          <Link to="/movies/$movieId" params={{ movieId: String(hero.movieId) }}>
            Go to movie
          </Link>
        ) : hero.showId ? (
          <Link to="/shows/$showId" params={{ showId: String(hero.showId) }}>
            {hero.kind === "episode" ? "Go to episode" : "Go to show"}
          </Link>
        ) : null}
        <LibraryTitleWatchlist movieId={hero.kind === "movie" ? hero.movieId : undefined} showId={hero.kind === "movie" ? undefined : hero.showId} />
      </div>
    </section>
  );
}
