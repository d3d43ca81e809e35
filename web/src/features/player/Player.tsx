// The full-window player for one library file.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type PointerEvent as ReactPointerEvent } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import Hls from "hls.js";
import type { PlaySearch } from "../../shared/routing";
import { preferencesQuery, serverQuery } from "../../shared/api/queries";
import { onStreamEvent } from "../../shared/events/stream";
import { duration as clock } from "../../shared/format";
import { useAuth } from "../auth";
import { releaseSession, reportProgress, requestPlayback } from "./api";
import { PlayerController, type HlsClass, type View } from "./controller";
import {
  activeSegment,
  headerTitle,
  readVolume,
  saveVolume,
  scheduleSkip,
  segmentKey,
  segmentMarks,
  skipAction,
  skipLabel,
  skipModeOf,
  skipTarget,
  type Segment,
  type Volume,
} from "./logic";
import { clientProfile, nativeHlsChosen } from "./profile";
import { defaultQuality, saveDefaultQuality } from "./quality";
import { QualityMenu } from "./QualityMenu";

const CONTROLS_MS = 3000;
const SKIP_HIDE_MS = 8000;

function endsAt(remainingMs: number, now: number): string {
  const d = new Date(now + remainingMs);
  return `${d.getHours()}:${String(d.getMinutes()).padStart(2, "0")}`;
}

// Keys the player leaves alone: typing, select boxes, areas that opt out,
// and presses on controls that Space and Enter already work.
function ignoresKey(e: KeyboardEvent): boolean {
  if (e.ctrlKey || e.altKey || e.metaKey) return true;
  const t = e.target as HTMLElement | null;
  if (!t || !t.closest) return false;
  if (t.closest("select, [data-player-keys='off']")) return true;
  const input = t.closest("input, textarea");
  if (input && (e.key.startsWith("Arrow") || e.key === " " || e.key === "Enter")) return true;
  if ((e.key === " " || e.key === "Enter") && t.closest("button, a, input")) return true;
  return false;
}

export function Player({ fileId, search }: { fileId: number; search: PlaySearch }) {
  const router = useRouter();
  const qc = useQueryClient();
  const auth = useAuth();
  const server = useQuery(serverQuery);
  const prefs = useQuery(preferencesQuery);
  const apiLevel = server.data?.apiLevel ?? 0;
  const videoRef = useRef<HTMLVideoElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const scope = useRef(auth.scope);
  scope.current = auth.scope;
  const [player, setPlayer] = useState<PlayerController>();
  const back = search.back ?? "/";
  const leave = () => router.history.push(back);

  // One player per file, made once the server's API level is known (or its
  // query failed). Started as the screen is laid out rather than after its
  // first paint, with the profile detected meanwhile: the first frame comes
  // sooner.
  useLayoutEffect(() => {
    const video = videoRef.current;
    if (!video) return;
    let live = true;
    let p: PlayerController | undefined;
    let unfollow: (() => void) | undefined;
    const begin = (level: number) => {
      if (!live) return;
      p = new PlayerController(
        video,
        {
          fileId,
          native: nativeHlsChosen(),
          profile: clientProfile,
          decide: (body) => requestPlayback(fileId, body),
          release: releaseSession,
          report: (body) => reportProgress(fileId, body),
          Hls: Hls as unknown as HlsClass,
          scope: () => scope.current,
        },
        defaultQuality(level),
      );
      setPlayer(p);
      void p.begin(search.start, { audioIndex: search.audio, subtitleId: search.subtitle });
      const mine = p;
      unfollow = onStreamEvent("activity.stopped", (e) => mine.activityStopped(e));
    };
    void clientProfile();
    qc.fetchQuery(serverQuery).then(
      (s) => begin(s.apiLevel),
      () => begin(0),
    );
    return () => {
      live = false;
      unfollow?.();
      if (p) {
        p.close();
        // The screens behind show the progress just made.
        void qc.invalidateQueries();
      }
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fileId]);

  const empty = useMemo<View>(() => ({ offset: 0, quality: "original" }), []);
  const view = useSyncExternalStore(player?.subscribe ?? (() => () => {}), player?.snapshot ?? (() => empty));

  // ---- Time, state and volume from the element ----
  const [pos, setPos] = useState(0);
  const [paused, setPaused] = useState(true);
  const [buffered, setBuffered] = useState(0);
  const [volume, setVolumeState] = useState<Volume>(readVolume);
  const [fullScreen, setFullScreen] = useState(false);
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const v = videoRef.current;
    if (!v || !player) return;
    const time = () => {
      setPos(player.position());
      const b = v.buffered;
      setBuffered(b.length > 0 ? view.offset + b.end(b.length - 1) : 0);
    };
    const state = () => setPaused(v.paused);
    const ended = () => {
      if (search.trailer) leave();
    };
    v.addEventListener("timeupdate", time);
    v.addEventListener("progress", time);
    v.addEventListener("play", state);
    v.addEventListener("pause", state);
    v.addEventListener("ended", ended);
    return () => {
      v.removeEventListener("timeupdate", time);
      v.removeEventListener("progress", time);
      v.removeEventListener("play", state);
      v.removeEventListener("pause", state);
      v.removeEventListener("ended", ended);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [player, view.offset]);
  useEffect(() => {
    const v = videoRef.current;
    if (!v) return;
    v.volume = volume.level;
    v.muted = volume.muted;
  }, [volume]);
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 15000);
    const fs = () => setFullScreen(!!document.fullscreenElement);
    document.addEventListener("fullscreenchange", fs);
    return () => {
      clearInterval(t);
      document.removeEventListener("fullscreenchange", fs);
    };
  }, []);
  const setVolume = (v: Volume) => setVolumeState(saveVolume(v));

  // ---- Controls showing ----
  const [shownUntil, setShownUntil] = useState(() => Date.now() + CONTROLS_MS);
  const [menuOpen, setMenuOpen] = useState(false);
  const [dragging, setDragging] = useState(false);
  const poke = () => setShownUntil(Date.now() + CONTROLS_MS);
  const [, rerender] = useState(0);
  useEffect(() => {
    const left = shownUntil - Date.now();
    if (left <= 0) return;
    const t = setTimeout(() => rerender((n) => n + 1), left + 10);
    return () => clearTimeout(t);
  }, [shownUntil]);
  const controlsShown = paused || menuOpen || dragging || Date.now() < shownUntil;

  const durationMs = player?.durationMs() ?? 0;
  const durationS = durationMs / 1000;

  // ---- Segments ----
  const handled = useRef(new Set<string>());
  const seekBy = (t: number) => {
    poke();
    for (const s of view.decision?.segments ?? []) {
      if (s.startMs <= t * 1000 && t * 1000 < (s.endMs ?? durationMs)) handled.current.add(segmentKey(s));
    }
    player?.seek(t);
  };
  const segment = activeSegment(view.decision?.segments, pos * 1000, durationMs, !!view.decision?.nextEpisode);
  const mode = segment ? skipModeOf(prefs.data?.skip, segment.kind) : "none";
  const action = segment ? skipAction(mode, segment, durationMs, handled.current.has(segmentKey(segment))) : { button: false, skip: null };
  const skip = (s: Segment) => {
    handled.current.add(segmentKey(s));
    const to = skipTarget(s, durationMs);
    if (to === "finished") {
      player?.finish();
      leave();
    } else player?.seek(to);
  };
  const segKey = segment ? segmentKey(segment) : "";
  const [shownAt, setShownAt] = useState<{ key: string; at: number }>();
  useEffect(() => {
    if (!segment) return;
    const cancel = scheduleSkip(action, () => skip(segment));
    if (!action.button) return cancel;
    setShownAt({ key: segKey, at: Date.now() });
    const hide = setTimeout(() => rerender((n) => n + 1), SKIP_HIDE_MS + 10);
    return () => {
      clearTimeout(hide);
      cancel();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [segKey, action.skip, action.button]);
  const skipShown =
    !!segment &&
    action.button &&
    (controlsShown || action.skip === "timed" || (shownAt?.key === segKey && Date.now() - shownAt.at < SKIP_HIDE_MS));

  // ---- Commands ----
  const togglePlay = () => {
    const v = videoRef.current;
    if (!v) return;
    player?.stall.excuse();
    if (v.paused) void v.play().catch(() => {});
    else v.pause();
  };
  const toggleFull = () => {
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => {});
    else if (boxRef.current?.requestFullscreen) void boxRef.current.requestFullscreen().catch(() => {});
    else (videoRef.current as HTMLVideoElement & { webkitEnterFullscreen?: () => void })?.webkitEnterFullscreen?.();
  };
  const toggleMute = () => setVolume(volume.muted || volume.level === 0 ? { level: volume.level === 0 ? 0.5 : volume.level, muted: false } : { ...volume, muted: true });
  const pip = () => {
    const v = videoRef.current;
    if (!v) return;
    if (document.pictureInPictureElement) void document.exitPictureInPicture().catch(() => {});
    else void v.requestPictureInPicture?.().catch(() => {});
  };

  // ---- Keyboard, window-wide ----
  const keys = useRef<(e: KeyboardEvent) => void>(() => {});
  keys.current = (e: KeyboardEvent) => {
    if (ignoresKey(e)) return;
    poke();
    const v = volume;
    switch (e.key) {
      case " ":
      case "k":
        e.preventDefault();
        return togglePlay();
      case "ArrowRight":
        e.preventDefault();
        return seekBy(pos + 10);
      case "ArrowLeft":
        e.preventDefault();
        return seekBy(pos - 10);
      case "ArrowUp":
        e.preventDefault();
        return setVolume({ level: Math.min(1, v.level + 0.1), muted: false });
      case "ArrowDown":
        e.preventDefault();
        return setVolume({ level: Math.max(0, v.level - 0.1), muted: v.muted });
      case "m":
        return toggleMute();
      case "f":
        return toggleFull();
      case "Escape":
        if (!document.fullscreenElement) leave();
        return;
    }
  };
  useEffect(() => {
    const k = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener("keydown", k);
    return () => window.removeEventListener("keydown", k);
  }, []);

  // ---- Seek bar ----
  const bar = useRef<HTMLDivElement>(null);
  const [hover, setHover] = useState<number>();
  const fractionAt = (e: ReactPointerEvent) => {
    const r = bar.current!.getBoundingClientRect();
    return Math.min(1, Math.max(0, (e.clientX - r.left) / r.width));
  };
  const marks = segmentMarks(view.decision?.segments, durationMs);
  const title = headerTitle(search.title);
  const remaining = Math.max(0, durationMs - pos * 1000);
  const right = search.trailer ? clock(durationMs) : `−${clock(remaining) || "0:00"} · ends ${endsAt(remaining, now)}`;
  const pct = (s: number) => (durationS > 0 ? Math.min(100, (s / durationS) * 100) : 0);

  return (
    <div
      className={"player" + (controlsShown ? " controls-on" : "")}
      ref={boxRef}
      onPointerMove={poke}
      onPointerDown={poke}
    >
      <video ref={videoRef} className="player-video" playsInline onClick={togglePlay} />
      <header className="player-header">
        <button type="button" className="player-back" onClick={leave}>
          {title.kicker ? "Back to " + title.kicker : "Back"}
        </button>
        <div className="player-title">
          {title.kicker && <span className="player-kicker">{title.kicker}</span>}
          {title.heading && <h1>{title.heading}</h1>}
        </div>
      </header>
      {view.error && (
        <p role="alert" className="player-alert">
          {view.error}
        </p>
      )}
      {view.notice && (
        <p role="status" className="player-notice">
          {view.notice}
        </p>
      )}
      {skipShown && segment && (
        <button type="button" className={"player-skip" + (action.skip === "timed" ? " timed" : "")} onClick={() => skip(segment)}>
          {skipLabel(segment.kind)}
        </button>
      )}
      <div className="player-controls">
        <div
          className="player-seek"
          ref={bar}
          role="slider"
          tabIndex={0}
          aria-label="Seek"
          aria-valuemin={0}
          aria-valuemax={Math.round(durationS)}
          aria-valuenow={Math.round(pos)}
          aria-valuetext={`${clock(pos * 1000) || "0:00"} of ${clock(durationMs) || "0:00"}`}
          onPointerMove={(e) => {
            if (e.pointerType === "mouse" || dragging) setHover(fractionAt(e) * durationS);
          }}
          onPointerLeave={() => !dragging && setHover(undefined)}
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            e.currentTarget.setPointerCapture(e.pointerId);
            setDragging(true);
            setHover(fractionAt(e) * durationS);
          }}
          onPointerUp={(e) => {
            if (!dragging) return;
            setDragging(false);
            seekBy(fractionAt(e) * durationS);
            if (e.pointerType !== "mouse") setHover(undefined);
          }}
        >
          <div className="player-buffered" style={{ width: pct(buffered) + "%" }} />
          <div className="player-played" style={{ width: pct(pos) + "%" }} />
          {marks.map((m) => (
            <span key={m.left} className="player-mark" style={{ left: m.left + "%", width: m.width + "%" }} aria-label={m.label} role="img" />
          ))}
          {hover !== undefined && (
            <span className="player-hover" style={{ left: pct(hover) + "%" }}>
              {clock(hover * 1000) || "0:00"}
            </span>
          )}
        </div>
        <div className="player-row">
          <button type="button" onClick={togglePlay} aria-label={paused ? "Play" : "Pause"}>
            {paused ? "▶" : "❚❚"}
          </button>
          <button type="button" onClick={toggleMute}>
            {volume.muted || volume.level === 0 ? "Unmute" : "Mute"}
          </button>
          <input
            type="range"
            aria-label="Volume"
            min={0}
            max={100}
            step={5}
            value={volume.muted ? 0 : Math.round(volume.level * 100)}
            onChange={(e) => setVolume({ level: Number(e.target.value) / 100, muted: false })}
          />
          <span className="player-time">
            {clock(pos * 1000) || "0:00"} <span className="muted">{right}</span>
          </span>
          <span className="spacer" />
          {!search.trailer && player && (
            <QualityMenu
              apiLevel={apiLevel}
              value={view.quality}
              step={view.decision?.auto?.step}
              onOpenChange={setMenuOpen}
              onPick={(id) => {
                saveDefaultQuality(id);
                player.pickQuality(id);
              }}
            />
          )}
          {document.pictureInPictureEnabled && (
            <button type="button" onClick={pip}>
              Picture in picture
            </button>
          )}
          <button type="button" onClick={toggleFull}>
            {fullScreen ? "Exit full screen" : "Full screen"}
          </button>
        </div>
      </div>
      {view.stopped && (
        <div className="player-stopped" role="dialog" aria-labelledby="player-stopped-title">
          <h2 id="player-stopped-title">Playback stopped</h2>
          <p>{view.stopped.message ? `The server’s admin stopped this play: “${view.stopped.message}”` : "The server’s admin stopped this play."}</p>
          <a
            href={back}
            onClick={(e) => {
              e.preventDefault();
              leave();
            }}
          >
            Back
          </a>
        </div>
      )}
    </div>
  );
}
