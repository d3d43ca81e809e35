// A film's trailers: YouTube videos in YouTube's own embedded player, and
// library trailer files, which open the player.
import { useEffect, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Link, useRouter } from "@tanstack/react-router";
import { movieQuery } from "../../shared/api/queries";
import { moviePath } from "../../shared/routing";
import { command, embedUrl, listening, onTrailerError, playableTrailers, readFrameMessage, YOUTUBE_EMBED_ORIGIN } from "./youtube";

const HANDSHAKE_MS = 250;
const HANDSHAKE_TRIES = 120;

export function TrailerScreen({ movieId }: { movieId: number }) {
  const router = useRouter();
  const movie = useQuery(movieQuery(movieId));
  const { files, videos } = playableTrailers(movie.data?.trailers);
  const [index, setIndex] = useState(0);
  const [blocked, setBlocked] = useState(false);
  const [policy, setPolicy] = useState(false);
  const frame = useRef<HTMLIFrameElement>(null);
  const filmPath = moviePath(movieId);
  const toFilm = () => router.history.push(filmPath);
  const current = videos[index];
  const key = current?.kind === "youtube" ? current.key : undefined;

  // The widget handshake, then the events this page follows.
  useEffect(() => {
    if (!key) return;
    let answered = false;
    let started = false;
    let tries = 0;
    const send = (msg: string) => frame.current?.contentWindow?.postMessage(msg, YOUTUBE_EMBED_ORIGIN);
    const knock = setInterval(() => {
      if (answered || ++tries > HANDSHAKE_TRIES) return clearInterval(knock);
      send(listening());
    }, HANDSHAKE_MS);
    const onMessage = (e: MessageEvent) => {
      if (e.origin !== YOUTUBE_EMBED_ORIGIN || e.source !== frame.current?.contentWindow) return;
      const news = readFrameMessage(e.data);
      if (!news) return;
      if (!answered) {
        answered = true;
        clearInterval(knock);
        send(command("addEventListener", ["onError"]));
        send(command("addEventListener", ["onStateChange"]));
      }
      if (news.kind === "error") {
        const next = onTrailerError(news.code, index, videos.length);
        if (next === "next") setIndex(index + 1);
        else if (next === "blocked") setBlocked(true);
      } else if (news.kind === "state") {
        if (news.state === 1) started = true;
        if (news.state === 0 && started) toFilm();
      }
    };
    const hidden = () => {
      if (document.visibilityState === "hidden") send(command("pauseVideo"));
    };
    window.addEventListener("message", onMessage);
    document.addEventListener("visibilitychange", hidden);
    return () => {
      clearInterval(knock);
      window.removeEventListener("message", onMessage);
      document.removeEventListener("visibilitychange", hidden);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, index, videos.length]);

  // The page's security policy names the frame's host only when YouTube
  // trailers were on as it loaded.
  useEffect(() => {
    const violation = (e: SecurityPolicyViolationEvent) => {
      if (e.blockedURI.startsWith(YOUTUBE_EMBED_ORIGIN)) setPolicy(true);
    };
    document.addEventListener("securitypolicyviolation", violation);
    const esc = (e: KeyboardEvent) => {
      if (e.key === "Escape") toFilm();
    };
    window.addEventListener("keydown", esc);
    return () => {
      document.removeEventListener("securitypolicyviolation", violation);
      window.removeEventListener("keydown", esc);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const back = `${filmPath}/trailer`;
  const title = movie.data?.title ?? "";
  let body;
  if (movie.isPending) body = <p className="centre">…</p>;
  else if (movie.isError) body = <p role="alert">{movie.error.message}</p>;
  else if (files.length === 0 && videos.length === 0) body = <p className="trailer-none">This movie has no trailer to play.</p>;
  else if (policy)
    body = (
      <div className="trailer-notice" role="alert">
        <p>Trailers from YouTube were turned on after this page opened.</p>
        <button type="button" onClick={() => window.location.reload()}>
          Reload
        </button>
      </div>
    );
  else if (blocked && key)
    body = (
      <div className="trailer-notice" role="alert">
        <h2>This trailer can’t play here</h2>
        <p>Its owner only lets it play on YouTube.</p>
        <a href={`https://www.youtube.com/watch?v=${key}`} target="_blank" rel="noopener noreferrer">
          Watch on YouTube ↗
        </a>
      </div>
    );
  else if (key)
    body = (
      <iframe
        ref={frame}
        key={key}
        className="trailer-frame"
        title={current?.name ?? "Trailer"}
        src={embedUrl(key, window.location.origin)}
        allow="autoplay; encrypted-media; picture-in-picture; fullscreen"
        referrerPolicy="strict-origin-when-cross-origin"
        allowFullScreen
      />
    );

  return (
    <div className="trailer-page">
      <header className="trailer-header">
        <a
          href={filmPath}
          onClick={(e) => {
            e.preventDefault();
            toFilm();
          }}
        >
          Back to {title || "the movie"}
        </a>
        {videos.length > 0 && (
          <span className="muted">
            Trailer {index + 1} of {videos.length}
          </span>
        )}
      </header>
      {body}
      {(files.length > 0 || videos.length > 1) && (
        <section className="trailer-more">
          <h2>More trailers</h2>
          <ul>
            {files.map((t) =>
              t.kind === "file" ? (
                <li key={"f" + t.fileId}>
                  <Link to="/play/$fileId" params={{ fileId: t.fileId }} search={{ trailer: true, back, title: `${title} · ${t.name}` }}>
                    {t.name}
                  </Link>
                </li>
              ) : null,
            )}
            {videos.map((t, i) => (
              <li key={"y" + i}>
                <button
                  type="button"
                  aria-current={i === index}
                  onClick={() => {
                    setBlocked(false);
                    setIndex(i);
                  }}
                >
                  {t.name}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {videos.length > 0 && (
        <p className="muted trailer-terms">
          <a href="https://www.youtube.com/t/terms" target="_blank" rel="noopener noreferrer">
            Trailers play in YouTube’s own player.
          </a>
        </p>
      )}
    </div>
  );
}
