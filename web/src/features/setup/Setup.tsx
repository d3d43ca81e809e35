import { useEffect, useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { api, unwrap } from "../../shared/api/client";
import { saveFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import { healthQuery } from "../../shared/api/queries";
import type { Library } from "../../shared/api/types";
import { readJSON, remove, storageKeys, writeJSON } from "../../shared/storage";
import { ConfirmationCancelled, useWithConfirm } from "../auth";
import { FolderField, librariesQuery } from "../libraries";
import { useLiveCapabilities } from "../live-tv";
import {
  continueLabel,
  currentStep,
  destination,
  emptyDrafts,
  extraFolders,
  isDrafts,
  looksLikeSeason,
  nextStep,
  pendingWork,
  plan,
  previousStep,
  STEP_LABELS,
  TYPE_NAMES,
  type Drafts,
  type LibType,
  type Step,
} from "./plan";

const DRAFTS_KEY = storageKeys.setupDrafts;

export function Setup({ step: requested }: { step?: string }) {
  const navigate = useNavigate();
  const qc = useQueryClient();
  const libs = useQuery(librariesQuery);
  const live = useLiveCapabilities();
  const libraries = libs.data ?? [];
  const hasLibraries = libraries.length > 0;
  const tunerSaved = live.setupComplete;
  const canContinue = hasLibraries || tunerSaved;
  const step = currentStep(requested, hasLibraries, canContinue);
  const steps = plan(hasLibraries);

  const go = (s: Step | undefined) => {
    if (s) void navigate({ to: "/setup", search: { step: s } });
  };

  if (libs.isPending) return <p className="centre">…</p>;

  return (
    <main className="setup">
      <ol className="steps" aria-label="Setup steps">
        {steps.map((s, i) => (
          <li key={s} aria-current={s === step ? "step" : undefined} className={s === step ? "current" : ""}>
            {i + 1}. {STEP_LABELS[s]}
          </li>
        ))}
      </ol>
      {step === "sources" && (
        <Sources
          libraries={libraries}
          tunerSaved={tunerSaved}
          nextIsMetadata={hasLibraries}
          onDone={async () => {
            const fresh = await qc.fetchQuery({ ...librariesQuery, staleTime: 0 });
            go(fresh.length > 0 ? "tmdb" : tunerSaved ? "transcode" : undefined);
          }}
        />
      )}
      {step === "tmdb" && <Metadata onBack={() => go("sources")} onNext={() => go("subtitles")} />}
      {step === "subtitles" && (
        <section className="card">
          <h1>Subtitles</h1>
          <div className="actions">
            <button type="button" onClick={() => go(previousStep("subtitles", hasLibraries))}>
              Back
            </button>
            <button type="button" className="primary" onClick={() => go("transcode")}>
              Next
            </button>
          </div>
        </section>
      )}
      {step === "transcode" && (
        <section className="card">
          <h1>Transcoding</h1>
          <div className="actions">
            <button type="button" onClick={() => go(previousStep("transcode", hasLibraries))}>
              Back
            </button>
            <button type="button" className="primary" onClick={() => go(nextStep("transcode", hasLibraries))}>
              Next
            </button>
          </div>
        </section>
      )}
      {step === "done" && (
        <Done
          hasLibraries={hasLibraries}
          onAddKey={() => go("tmdb")}
          onFinish={() => {
            remove("session", DRAFTS_KEY);
            void navigate({ to: destination(hasLibraries) });
          }}
        />
      )}
    </main>
  );
}

function Sources(props: { libraries: Library[]; tunerSaved: boolean; nextIsMetadata: boolean; onDone: () => Promise<void> }) {
  const qc = useQueryClient();
  const withConfirm = useWithConfirm();
  const createLibrary = useMutation({
    mutationFn: (body: { type: LibType; name: string; path: string }) =>
      withConfirm(() => unwrap(api.POST("/api/libraries", { body })), "add a library"),
  });
  const addFolder = useMutation({
    mutationFn: ({ id, path }: { id: number; path: string }) =>
      withConfirm(() => unwrap(api.POST("/api/libraries/{id}/folders", { params: { path: { id } }, body: { path } })), "add a folder to this library"),
  });
  const [drafts, setDrafts] = useState<Drafts>(() => readJSON("session", DRAFTS_KEY, emptyDrafts(), isDrafts));
  const [busy, setBusy] = useState(false);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [summary, setSummary] = useState("");

  useEffect(() => writeJSON("session", DRAFTS_KEY, drafts), [drafts]);

  const byType = (t: LibType) => props.libraries.filter((l) => l.type === t);
  const existing = { movie: byType("movie").length > 0, tv: byType("tv").length > 0 };
  const work = pendingWork(drafts, existing);
  const hasWork = work.create.length > 0 || work.folders > 0;
  const canGo = hasWork || props.libraries.length > 0 || props.tunerSaved;

  const edit = (t: LibType, change: Partial<Drafts[LibType]>) => {
    setDrafts((d) => ({ ...d, [t]: { ...d[t], ...change } }));
    // An error belongs to the folder it was given for.
    if (change.path !== undefined) setErrors(({ [t]: _gone, ...rest }) => rest);
  };

  const submit = async () => {
    if (!hasWork) return props.onDone();
    setBusy(true);
    setErrors({});
    setSummary("");
    const added: string[] = [];
    let next = drafts;
    try {
      for (const t of ["movie", "tv"] as LibType[]) {
        const d = next[t];
        let lib = byType(t)[0];
        if (!lib) {
          if (d.path.trim() === "") continue;
          try {
            lib = await createLibrary.mutateAsync({ type: t, name: d.name.trim() || TYPE_NAMES[t], path: d.path.trim() });
          } catch (e) {
            if (e instanceof ConfirmationCancelled) return;
            const done = added.length ? `${added.join(" and ")} ${added.length === 1 ? "was" : "were"} added. ` : "";
            setErrors({ [t]: saveFailureText(e) });
            setSummary(`${done}Fix the ${TYPE_NAMES[t]} folder, or clear it to carry on without one.`);
            return;
          }
          added.push(TYPE_NAMES[t]);
          next = { ...next, [t]: { ...next[t], path: "" } };
          setDrafts(next);
        }
        for (const path of extraFolders(lib.path, next[t].more)) {
          try {
            await addFolder.mutateAsync({ id: lib.id, path: path.trim() });
          } catch (e) {
            if (e instanceof ConfirmationCancelled) return;
            setErrors({ [`${t}:${path}`]: saveFailureText(e) });
            setSummary(`${TYPE_NAMES[t]} was added. Fix its other folder, or remove it to carry on without it.`);
            return;
          }
          next = { ...next, [t]: { ...next[t], more: next[t].more.filter((m) => m !== path) } };
          setDrafts(next);
        }
      }
      await props.onDone();
    } finally {
      setBusy(false);
      void qc.invalidateQueries({ queryKey: keys.libraries });
      void qc.invalidateQueries({ queryKey: keys.home });
    }
  };

  return (
    <section className="card">
      <h1>What to watch</h1>
      <p>
        Add movie or TV folders, an HDHomeRun antenna tuner, or both. A tuner alone is enough. In Docker, library folders are the ones you mounted,
        usually <code>/movies</code> and <code>/tv</code>. Movies and TV Shows can each be in more than one folder, such as one per drive: they are
        listed together.
      </p>
      {(["movie", "tv"] as LibType[]).map((t) => {
        const libs = byType(t);
        const d = drafts[t];
        const word = t === "movie" ? "movies" : "TV";
        return (
          <div className="card inner" key={t} data-type={t}>
            <h2>{TYPE_NAMES[t]}</h2>
            {libs.length > 0 ? (
              <ul className="folders">
                {libs.flatMap((l) =>
                  (l.folders?.length ? l.folders.map((f) => f.path) : [l.path]).map((p, i) => (
                    <li key={l.id + p}>
                      {i === 0 ? `✓ ${l.name} · ` : ""}
                      {p}
                    </li>
                  )),
                )}
              </ul>
            ) : (
              <>
                <FolderField
                  label="Folder on the server"
                  value={d.path}
                  placeholder={t === "movie" ? "/movies" : "/tv"}
                  onChange={(v) => edit(t, { path: v })}
                  error={errors[t]}
                  warning={
                    looksLikeSeason(d.path)
                      ? t === "tv"
                        ? "This looks like one show. Pick the folder that holds all your shows."
                        : "This looks like a TV season. Pick your movies folder instead."
                      : undefined
                  }
                  hint={d.path.trim() !== "" ? "Not added yet. Next adds it, or press Add library." : undefined}
                />
              </>
            )}
            {d.more.map((m, i) => (
              <div className="row" key={i}>
                <FolderField
                  label={`Another ${word} folder`}
                  value={m}
                  onChange={(v) => edit(t, { more: d.more.map((x, j) => (j === i ? v : x)) })}
                  error={errors[`${t}:${m}`]}
                />
                <button type="button" className="quiet" onClick={() => edit(t, { more: d.more.filter((_, j) => j !== i) })}>
                  Remove
                </button>
              </div>
            ))}
            <div className="actions">
              {libs.length === 0 && d.path.trim() !== "" && (
                <button type="button" disabled={busy} onClick={() => void submit()}>
                  Add library
                </button>
              )}
              <button type="button" className="quiet" onClick={() => edit(t, { more: [...d.more, ""] })}>
                Add another {word} folder
              </button>
            </div>
          </div>
        );
      })}
      {summary && (
        <p className="error" role="alert">
          {summary}
        </p>
      )}
      <div className="actions">
        <button type="button" className="primary" disabled={!canGo || busy} onClick={() => void submit()}>
          {busy ? "…" : continueLabel(work, props.nextIsMetadata || work.create.length > 0)}
        </button>
      </div>
      {!canGo && <p className="hint">Add a folder or save a tuner to carry on.</p>}
    </section>
  );
}

// The TMDB key card of the general settings joins this step once the
// server's document describes the settings operations.
function Metadata(props: { onBack: () => void; onNext: () => void }) {
  return (
    <section className="card">
      <h1>Metadata</h1>
      <p>TMDB supplies posters, descriptions and episode details. Add your free TMDB key now, or add it later in Settings › General.</p>
      <div className="actions">
        <button type="button" onClick={props.onBack}>
          Back
        </button>
        <button type="button" onClick={props.onNext}>
          Skip for now
        </button>
      </div>
    </section>
  );
}

function Done(props: { hasLibraries: boolean; onFinish: () => void; onAddKey: () => void }) {
  const health = useQuery(healthQuery);
  const tmdb = !!health.data?.tmdbConfigured;
  return (
    <section className="card">
      <h1>Your server is ready</h1>
      {props.hasLibraries ? (
        <>
          <p>
            {tmdb
              ? "Your folders are saved. Titles and posters appear as your files are scanned. Check progress with the ⟳ button."
              : "Your folders are saved. You can watch files now and add posters and title details later."}{" "}
            Backups run nightly and can be changed in Settings.
          </p>
          {!tmdb && (
            <div className="notice">
              <h2>Posters and title details are off</h2>
              <p>TMDB supplies posters, descriptions and episode details. Add your free TMDB key now, or add it later in Settings › General.</p>
              <button type="button" onClick={props.onAddKey}>
                Add a key
              </button>
              <p>Your scan has already started. Go to Home does not start it again.</p>
            </div>
          )}
        </>
      ) : (
        <p>Your server opens on Live TV. Add movie or TV folders any time in Settings › Libraries; setup won’t ask again.</p>
      )}
      <div className="actions">
        <button type="button" className="primary" onClick={props.onFinish}>
          {props.hasLibraries ? "Go to Home" : "Open Live TV"}
        </button>
      </div>
    </section>
  );
}
