import {
  Outlet,
  createRootRoute,
  createRoute,
  createRouter,
  redirect,
  useRouterState,
} from "@tanstack/react-router";
import { Placeholder } from "../shared/components/Placeholder";
import { ScreenError } from "../shared/components/ScreenError";
import { lazyScreen } from "../shared/lazy";
import { rewrite, validatePlaySearch } from "../shared/routing";
import { ConfirmProvider, SignIn, useAuth } from "../features/auth";
import { Home } from "../features/home";
import { LibraryScreen, validateLibrarySearch } from "../features/libraries";
import { settingsRoutes } from "../features/settings";
import { Shell } from "../features/shell";
import { SearchScreen } from "../features/search";
import { MovieScreen, PersonScreen, ShowScreen } from "../features/titles";
import { Watchlists } from "../features/watchlists";

function Root() {
  const auth = useAuth();
  const path = useRouterState({ select: (s) => s.location.pathname });
  if (auth.status === "loading") return <p className="centre">…</p>;
  if (auth.status !== "ready") return <SignIn linkVariant={path === "/link"} />;
  return (
    <ConfirmProvider>
      <Shell>
        <Outlet />
      </Shell>
    </ConfirmProvider>
  );
}

const rootRoute = createRootRoute({
  component: Root,
  notFoundComponent: () => <Placeholder title="Page not found" />,
});

const str = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
const num = (v: unknown) => (typeof v === "number" || (typeof v === "string" && /^\d+$/.test(v)) ? Number(v) : undefined);

const index = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  validateSearch: (s: Record<string, unknown>): { edit?: boolean; add?: boolean; q?: string } => ({
    edit: s.edit === true || s.edit === "true" ? true : undefined,
    add: s.add === true || s.add === "true" ? true : undefined,
    q: str(s.q),
  }),
  component: function HomeRoute() {
    const { edit, add } = index.useSearch();
    return <Home edit={edit} add={add} />;
  },
});
const movies = createRoute({
  getParentRoute: () => rootRoute,
  path: "/movies",
  validateSearch: validateLibrarySearch,
  component: function MoviesRoute() {
    return <LibraryScreen type="movie" search={movies.useSearch()} />;
  },
});
const tv = createRoute({
  getParentRoute: () => rootRoute,
  path: "/tv",
  validateSearch: validateLibrarySearch,
  component: function TVRoute() {
    return <LibraryScreen type="tv" search={tv.useSearch()} />;
  },
});
const toSettings = () => {
  throw redirect({ to: "/settings", replace: true });
};
const admin = createRoute({ getParentRoute: () => rootRoute, path: "/admin", beforeLoad: toSettings });
const adminRest = createRoute({ getParentRoute: () => rootRoute, path: "/admin/$", beforeLoad: toSettings });

const settings = settingsRoutes(() => rootRoute);

const SetupScreen = lazyScreen(() => import("../features/setup"), "Setup");
const setup = createRoute({
  getParentRoute: () => rootRoute,
  path: "/setup",
  validateSearch: (s: Record<string, unknown>): { step?: string } => ({ step: str(s.step) }),
  component: function SetupRoute() {
    const { step } = setup.useSearch();
    return <SetupScreen step={step} />;
  },
});

const search = createRoute({
  getParentRoute: () => rootRoute,
  path: "/search",
  validateSearch: (s: Record<string, unknown>): { q?: string } => ({ q: str(s.q) }),
  component: function SearchRoute() {
    const { q } = search.useSearch();
    return <SearchScreen q={q} />;
  },
});
const link = createRoute({
  getParentRoute: () => rootRoute,
  path: "/link",
  validateSearch: (s: Record<string, unknown>): { code?: string; from?: string } => ({
    code: typeof s.code === "number" ? String(s.code) : str(s.code),
    from: str(s.from),
  }),
  component: () => <Placeholder title="Link a TV" />,
});

const simple = <P extends string>(path: P, title: string) =>
  createRoute({ getParentRoute: () => rootRoute, path, component: () => <Placeholder title={title} /> });

const PlayerScreen = lazyScreen(() => import("../features/player"), "Player");
const TrailerScreen = lazyScreen(() => import("../features/player"), "TrailerScreen");
const play = createRoute({
  getParentRoute: () => rootRoute,
  path: "/play/$fileId",
  params: { parse: (p) => ({ fileId: num(p.fileId) ?? 0 }), stringify: (p) => ({ fileId: String(p.fileId) }) },
  validateSearch: validatePlaySearch,
  // Loaded before the route shows, so that the first frame does not wait
  // for a suspended screen to be revealed.
  loader: () => PlayerScreen.preload?.(),
  component: function PlayRoute() {
    const { fileId } = play.useParams();
    return <PlayerScreen key={fileId} fileId={fileId} search={play.useSearch()} />;
  },
});
const trailer = createRoute({
  getParentRoute: () => rootRoute,
  path: "/movies/$movieId/trailer",
  component: function TrailerRoute() {
    const { movieId } = trailer.useParams();
    return <TrailerScreen movieId={num(movieId) ?? 0} />;
  },
});

const movie = createRoute({
  getParentRoute: () => rootRoute,
  path: "/movies/$movieId",
  component: function MovieRoute() {
    const { movieId } = movie.useParams();
    return <MovieScreen key={movieId} movieId={num(movieId) ?? 0} />;
  },
});

const show = createRoute({
  getParentRoute: () => rootRoute,
  path: "/shows/$showId",
  component: function ShowRoute() {
    const { showId } = show.useParams();
    return <ShowScreen key={showId} showId={num(showId) ?? 0} />;
  },
});
const season = createRoute({
  getParentRoute: () => rootRoute,
  path: "/shows/$showId/seasons/$number",
  validateSearch: (s: Record<string, unknown>): { episode?: number; at?: number } => ({ episode: num(s.episode), at: num(s.at) }),
  component: function SeasonRoute() {
    const { showId, number } = season.useParams();
    const search = season.useSearch();
    return <ShowScreen key={showId} showId={num(showId) ?? 0} season={num(number) ?? 0} search={search} />;
  },
});
const episode = createRoute({
  getParentRoute: () => rootRoute,
  path: "/shows/$showId/seasons/$number/episodes/$episodeId",
  component: function EpisodeRoute() {
    const { showId, number, episodeId } = episode.useParams();
    return <ShowScreen key={showId} showId={num(showId) ?? 0} season={num(number) ?? 0} episodeId={num(episodeId) ?? 0} />;
  },
});
const person = createRoute({
  getParentRoute: () => rootRoute,
  path: "/people/$personId",
  component: function PersonRoute() {
    const { personId } = person.useParams();
    return <PersonScreen key={personId} personId={num(personId) ?? 0} />;
  },
});

const ListScreen = lazyScreen(() => import("../features/lists"), "ListPage");
const MakeListScreen = lazyScreen(() => import("../features/lists"), "MakeListPage");
const EditListScreen = lazyScreen(() => import("../features/lists"), "EditListPage");
const screenParam = (v: unknown) => (typeof v === "string" && /^(home|library-[1-9]\d*)$/.test(v) ? v : "home");
const listPage = createRoute({
  getParentRoute: () => rootRoute,
  path: "/lists/$listId",
  validateSearch: (s: Record<string, unknown>): { type?: string; sort?: string } => ({ type: str(s.type), sort: str(s.sort) }),
  component: function ListRoute() {
    const { listId } = listPage.useParams();
    return <ListScreen key={listId} listId={num(listId) ?? 0} search={listPage.useSearch()} />;
  },
});
const makeList = createRoute({
  getParentRoute: () => rootRoute,
  path: "/lists/new",
  validateSearch: (s: Record<string, unknown>): { screen: string; back?: "settings" } => ({
    screen: screenParam(s.screen),
    back: s.back === "settings" ? "settings" : undefined,
  }),
  component: function MakeListRoute() {
    return <MakeListScreen search={makeList.useSearch()} />;
  },
});
const editList = createRoute({
  getParentRoute: () => rootRoute,
  path: "/lists/$listId/edit",
  component: function EditListRoute() {
    const { listId } = editList.useParams();
    return <EditListScreen key={listId} listId={num(listId) ?? 0} />;
  },
});
const watchlists = createRoute({ getParentRoute: () => rootRoute, path: "/watchlists", component: Watchlists });

const routeTree = rootRoute.addChildren([
  index,
  movies,
  tv,
  admin,
  adminRest,
  settings,
  setup,
  search,
  link,
  play,
  trailer,
  movie,
  show,
  season,
  episode,
  person,
  watchlists,
  makeList,
  listPage,
  editList,
  simple("/live-tv", "Live TV"),
  simple("/activity", "Activity"),
]);

export const router = createRouter({
  routeTree,
  defaultPreload: "intent",
  defaultPreloadStaleTime: 0,
  defaultErrorComponent: ({ error }) => <ScreenError error={error} />,
  rewrite,
});

declare module "@tanstack/react-router" {
  interface Register {
    router: typeof router;
  }
}
