import { useQuery } from "@tanstack/react-query";
import { count } from "../../shared/format";
import { librariesQuery } from "../libraries";

// The libraries this server serves, until the home rows take their place.
export function Home({ type }: { type?: "movie" | "tv" }) {
  const libs = useQuery(librariesQuery);
  const list = (libs.data ?? []).filter((l) => !type || l.type === type);
  const title = type === "movie" ? "Movies" : type === "tv" ? "TV Shows" : "Home";
  return (
    <main className="page">
      <h1>{title}</h1>
      {libs.isPending && <p>…</p>}
      {libs.isError && <p className="error">{libs.error.message}</p>}
      <ul className="libraries" aria-label="Libraries">
        {list.map((l) => (
          <li key={l.id} className="card">
            <h2>{l.name}</h2>
            <p className="hint">
              {l.path} · {count(l.fileCount, "file")}
            </p>
          </li>
        ))}
      </ul>
    </main>
  );
}
