// Deleting a title through Radarr or Sonarr, and replacing a file. The
// dialogs take the deletion preview and send through the functions they are
// given: they are wired to the server once its deletion endpoints exist.
import { useState } from "react";
import { saveFailureText } from "../../shared/api/errors";
import { Dialog } from "../../shared/components/Dialog";
import { appDeletesText, deleteBody, deleteView, type DeleteChoices, type DeletePreview, type DeleteType } from "./manage";

export function DeleteDialog(props: {
  type: DeleteType;
  // "Heat", "Season 2" or the episode's title in quotes.
  name: string;
  preview: DeletePreview | undefined;
  previewError?: unknown;
  airing?: boolean;
  onDelete: (body: ReturnType<typeof deleteBody>) => Promise<unknown>;
  onClose: () => void;
}) {
  const [choices, setChoices] = useState<DeleteChoices>({ connections: [], keep: false, exclude: false, keepMonitored: false, recordAgain: true });
  const [picked, setPicked] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const p = props.preview;
  const v = p ? deleteView(props.type, p, { airing: props.airing }) : undefined;
  const chosen = picked ? choices.connections : (v?.reachable.map((a) => a.connection) ?? []);
  const set = (c: Partial<DeleteChoices>) => setChoices((x) => ({ ...x, ...c }));
  const submit = async () => {
    if (!v) return;
    setBusy(true);
    setError("");
    try {
      await props.onDelete(deleteBody(v, { ...choices, connections: chosen }));
      props.onClose();
    } catch (e) {
      setError(saveFailureText(e));
    } finally {
      setBusy(false);
    }
  };
  const toggle = (id: number, on: boolean) => {
    setPicked(true);
    setChoices((x) => ({ ...x, connections: on ? [...chosen, id] : chosen.filter((c) => c !== id) }));
  };
  return (
    <Dialog labelledBy="delete-title" onClose={props.onClose} locked={busy} className="wide">
      <h2 id="delete-title">Delete {props.name}?</h2>
      {!p && !props.previewError && <p>Checking what this deletes…</p>}
      {props.previewError !== undefined && <p className="error">{saveFailureText(props.previewError)}</p>}
      {v && !v.canDelete && <p>{v.cannotText}</p>}
      {v?.canDelete && (
        <>
          {v.reachable.length > 0 && (
            <fieldset>
              <legend>Delete from</legend>
              {v.reachable.map((a) => (
                <label key={a.connection}>
                  <input type="checkbox" checked={chosen.includes(a.connection)} onChange={(e) => toggle(a.connection, e.target.checked)} /> {appDeletesText(a)}
                </label>
              ))}
            </fieldset>
          )}
          {v.unreachable.map((u) => (
            <p key={u.app.connection} className="warn">
              {u.text} <span className="hint">Not reachable</span>
            </p>
          ))}
          <p>{v.stays}</p>
          {v.offerKeep && (
            <label>
              <input type="checkbox" checked={choices.keep} onChange={(e) => set({ keep: e.target.checked })} /> Keep in {v.reachable.map((a) => a.name || a.kind).join(" and ")}, unmonitored
            </label>
          )}
          {v.offerExclude && (
            <label>
              <input type="checkbox" checked={choices.exclude} onChange={(e) => set({ exclude: e.target.checked })} /> Don’t add it again from import lists
            </label>
          )}
          {v.offerKeepMonitored && (
            <label>
              <input type="checkbox" checked={choices.keepMonitored} onChange={(e) => set({ keepMonitored: e.target.checked })} /> Keep getting new episodes of this season
              <span className="hint"> {props.name === "Specials" ? "Specials are" : `${props.name} is`} still airing.</span>
            </label>
          )}
          {v.offerRecordAgain && (
            <label>
              <input type="checkbox" checked={!choices.recordAgain} onChange={(e) => set({ recordAgain: !e.target.checked })} /> Don’t record it again
            </label>
          )}
        </>
      )}
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <div className="actions">
        <button type="button" onClick={props.onClose} disabled={busy}>
          Cancel
        </button>
        {v?.canDelete && (
          <button type="button" className="primary danger" disabled={busy || (chosen.length === 0 && !v.offerRecordAgain)} onClick={() => void submit()}>
            {busy ? "Deleting…" : v.button}
          </button>
        )}
      </div>
    </Dialog>
  );
}

export function ReplaceDialog(props: { app: string; kind: "movie" | "episode"; onReplace: () => Promise<string>; onClose: () => void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [told, setTold] = useState("");
  const submit = async () => {
    setBusy(true);
    setError("");
    try {
      setTold(await props.onReplace());
    } catch (e) {
      setError(saveFailureText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog labelledBy="replace-title" onClose={props.onClose} locked={busy}>
      <h2 id="replace-title">Replace this file?</h2>
      <p>
        {props.app} blocks this release and searches for another. The {props.kind} is gone until the new copy arrives.
      </p>
      {told && <p role="status">{told}</p>}
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <div className="actions">
        <button type="button" onClick={props.onClose} disabled={busy}>
          {told ? "Close" : "Cancel"}
        </button>
        {!told && (
          <button type="button" className="primary" disabled={busy} onClick={() => void submit()}>
            {busy ? "Replacing…" : "Replace file"}
          </button>
        )}
      </div>
    </Dialog>
  );
}
