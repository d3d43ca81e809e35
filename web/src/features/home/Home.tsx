import { useQuery } from "@tanstack/react-query";
import { readFailureText } from "../../shared/api/errors";
import { count } from "../../shared/format";
import { useAuth } from "../auth";
import { librariesQuery } from "../libraries";

// The libraries this server serves, until the home rows take their place.
export function Home({ type }: { type?: "movie" | "tv" }) {
  const auth = useAuth();
  const libs = useQuery(librariesQuery);
  const list = (libs.data ?? []).filter((l) => !type || l.type === type);
  const title = type === "movie" ? "Movies" : type === "tv" ? "TV Shows" : "Home";
  return (
    <main className="page">
      <h1>{title}</h1>
      {libs.isPending && <p>…</p>}
      {/* Cached libraries stay shown while a refresh fails. */}
      {libs.isError && (
        <p className="error" role="alert">
          {readFailureText(libs.error, "Couldn’t load the libraries. Try again.")}
        </p>
      )}
      <ul className="libraries" aria-label="Libraries">
        {list.map((l) => (
          <li key={l.id} className="card">
            <h2>{l.name}</h2>
            <p className="hint">
              {l.path} · {count(l.fileCount, "file")}
            </p>
            {auth.user?.isAdmin && l.lastScanError && <p className="warn">Last scan failed: {l.lastScanError}</p>}
          </li>
        ))}
      </ul>
    </main>
  );
}
