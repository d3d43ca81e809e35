import { useEffect, useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Link, useNavigate, useRouterState } from "@tanstack/react-router";
import { useMenu } from "../../shared/components/Menu";
import { NoticeArea } from "../../shared/components/NoticeArea";
import { serverQuery } from "../../shared/api/queries";
import type { Library } from "../../shared/api/types";
import { startEventStream } from "../../shared/events/stream";
import { sessionQuery, useAuth, useSignOut } from "../auth";
import { librariesQuery } from "../libraries";
import { useLiveCapabilities } from "../live-tv";
import { SearchBox } from "../search";
import { useSettingsScreen } from "../settings";
import { LibraryStatusLine, LibraryStatusPanel, useProgress } from "./LibraryStatus";

interface Section {
  label: string;
  to: string;
}

export function sections(opts: { hasLibrary: boolean; movie: boolean; tv: boolean; live: boolean; admin: boolean }): Section[] {
  const out: Section[] = [];
  if (opts.hasLibrary) out.push({ label: "Home", to: "/" });
  if (opts.movie) out.push({ label: "Movies", to: "/movies" });
  if (opts.tv) out.push({ label: "TV Shows", to: "/tv" });
  if (opts.live) out.push({ label: "Live TV", to: "/live-tv" });
  if (opts.admin) out.push({ label: "Activity", to: "/activity" });
  return out;
}

export function currentSection(path: string): string | undefined {
  if (path === "/") return "/";
  if (path.startsWith("/movies")) return "/movies";
  if (path.startsWith("/tv") || path.startsWith("/shows")) return "/tv";
  if (path.startsWith("/live-tv")) return "/live-tv";
  if (path.startsWith("/activity")) return "/activity";
  return undefined;
}

// Whether the shell should send an admin to the first-run wizard.
export function wantsSetup(opts: {
  adminHere: boolean;
  libraryCount: number | undefined;
  liveSetupComplete: boolean | undefined;
  path: string;
}): boolean {
  if (!opts.adminHere || opts.libraryCount !== 0 || opts.liveSetupComplete !== false) return false;
  const p = opts.path;
  return !(p === "/setup" || p === "/link" || p === "/settings" || p.startsWith("/settings/"));
}

export function Shell({ children }: { children: ReactNode }) {
  const auth = useAuth();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const path = useRouterState({ select: (s) => s.location.pathname });
  const libs = useQuery(librariesQuery);
  const live = useLiveCapabilities();
  const conn = useProgress();

  // The event stream lives as long as this person's session: the shell
  // shows when a session begins (sign-in, setup, a confirmed session on
  // load) and goes on sign-out. A refused stream refreshes the session and
  // opens again while it still holds.
  const userId = auth.user?.id;
  useEffect(
    () =>
      startEventStream(qc, async () => {
        await qc.invalidateQueries({ queryKey: sessionQuery.queryKey });
        return qc.getQueryData(sessionQuery.queryKey)?.status === "ready";
      }),
    [qc, userId],
  );

  const admin = !!auth.user?.isAdmin;
  const adminHere = admin && auth.adminAllowed;
  const libraries = libs.data;
  const liveDone = live.setupComplete;
  useEffect(() => {
    if (wantsSetup({ adminHere, libraryCount: libraries?.length, liveSetupComplete: liveDone, path })) {
      void navigate({ to: "/setup" });
    } else if (path === "/" && libraries?.length === 0 && liveDone === true) {
      void navigate({ to: "/live-tv", replace: true });
    }
  }, [adminHere, libraries, liveDone, path, navigate]);

  const list = sections({
    hasLibrary: (libraries?.length ?? 0) > 0,
    movie: !!libraries?.some((l) => l.type === "movie"),
    tv: !!libraries?.some((l) => l.type === "tv"),
    live: live.enabled && live.allowed,
    admin,
  });
  const current = currentSection(path);

  const fullScreen = path.startsWith("/play/") || path.startsWith("/live-tv/watch/") || /^\/movies\/[^/]+\/trailer$/.test(path);
  const flow = useSettingsScreen()?.kind === "flow";

  if (fullScreen || flow) return <>{children}</>;

  const nav = (cls: string) => (
    <nav className={cls} aria-label="Sections">
      {list.map((s) => (
        <Link key={s.to} to={s.to} aria-current={current === s.to ? "page" : undefined} className={current === s.to ? "active" : ""}>
          {s.label}
        </Link>
      ))}
    </nav>
  );

  return (
    <div className="shell">
      <header className="header">
        <Link to="/" className="logo" aria-label="Pellucine home">
          <img src="/favicon.svg" alt="" width={28} height={28} />
          <span>Pellucine</span>
        </Link>
        {nav("top-nav")}
        <SearchBox />
        <AccountMenu disconnected={!conn.connected} libraries={libraries ?? []} />
      </header>
      <div className="main">{children}</div>
      {list.length >= 2 && <div className="bottom">{nav("bottom-nav")}</div>}
      <NoticeArea />
    </div>
  );
}

function AccountMenu({ disconnected, libraries }: { disconnected: boolean; libraries: Library[] }) {
  const auth = useAuth();
  const signOut = useSignOut();
  const { open, setOpen, button, menu, onKey } = useMenu();
  const [status, setStatus] = useState(false);
  const name = auth.user?.name ?? "";
  const server = useQuery({ ...serverQuery, retry: false });

  return (
    <div className="account">
      <button
        ref={button}
        type="button"
        className="avatar"
        aria-label={`Account: ${name}`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {name.slice(0, 1).toUpperCase()}
        {disconnected && <span className="dot" title="Reconnecting to the server" />}
      </button>
      {open && (
        <div ref={menu} className="menu" role="menu" onKeyDown={onKey}>
          <div className="menu-head">
            <strong>{name}</strong>
            {auth.user?.isAdmin && <span>{["Admin", server.data?.name].filter(Boolean).join(" · ")}</span>}
          </div>
          <Link to="/watchlists" role="menuitem" onClick={() => setOpen(false)}>
            My lists
          </Link>
          <Link to="/settings" role="menuitem" onClick={() => setOpen(false)}>
            Settings
          </Link>
          {auth.user?.isAdmin && libraries.length > 0 && (
            <button
              type="button"
              role="menuitem"
              className="status-item"
              onClick={() => {
                setOpen(false);
                setStatus(true);
              }}
            >
              Library status
              <LibraryStatusLine libs={libraries} />
            </button>
          )}
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              signOut.mutate();
            }}
          >
            Sign out
          </button>
        </div>
      )}
      {status && (
        <LibraryStatusPanel libs={libraries} canAct={auth.adminAllowed} opener={button.current} onClose={() => setStatus(false)} />
      )}
    </div>
  );
}
