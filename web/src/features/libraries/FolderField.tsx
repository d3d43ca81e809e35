import { useId, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import { Dialog } from "../../shared/components/Dialog";
import { number } from "../../shared/format";
import type { PathCheck } from "../../shared/api/types";
import { useSettled } from "../../shared/settled";

const trimSlash = (p: string) => p.trim().replace(/(.)\/+$/, "$1");

export const NOT_ABSOLUTE = "The folder must be an absolute path, starting with /.";

// What the field says about the folder it holds: nothing while it is empty
// or not checked yet, the "absolute" rule before any check, else the
// server's check of that very text.
export function verdict(text: string, checked: PathCheck | null): { text: string; tone: "hint" | "warn" } | null {
  const t = text.trim();
  if (t === "") return null;
  if (!t.startsWith("/")) return { text: NOT_ABSOLUTE, tone: "warn" };
  if (!checked) return null;
  if (!checked.exists) return { text: `${checked.path} wasn’t found on the server`, tone: "warn" };
  if (!checked.readable) return { text: `The server isn’t allowed to read ${checked.path}`, tone: "warn" };
  if (checked.videoFiles === 0) return { text: `No video files in ${checked.path}`, tone: "hint" };
  const n = checked.videoFiles;
  return { text: `${number(n)}${checked.truncated ? "+" : ""} video file${n === 1 ? "" : "s"} found`, tone: "hint" };
}

// A folder on the server: typed or picked with the server-side browser, and
// checked on the server as it is typed (only the latest answer counts).
export function FolderField(props: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  placeholder?: string;
  error?: string;
  // Notes about the folder, shown beside the check's result.
  warning?: string;
  hint?: string;
}) {
  const id = useId();
  // The typed folder, once typing pauses; each one is its own query, so only
  // the answer for the folder shown counts.
  const typed = useSettled(props.value.trim(), 300, props.value);
  const [browsePath, setBrowsePath] = useState<string | undefined | null>(null);

  // A relative path is never sent: the server would read it against its
  // own working folder.
  const checkQuery = useQuery({
    queryKey: keys.checkPath(typed),
    queryFn: () => unwrap(api.POST("/api/settings/check-path", { body: { path: typed } })),
    enabled: typed.startsWith("/"),
    retry: false,
  });
  // Only the answer for the text the field holds now counts.
  const current = trimSlash(typed) === trimSlash(props.value) && typed.startsWith("/") ? (checkQuery.data ?? null) : null;
  const said = verdict(props.value, current);

  const browseQuery = useQuery({
    queryKey: keys.browse(browsePath ?? undefined),
    queryFn: () => unwrap(api.GET("/api/settings/browse", { params: { query: { path: browsePath ?? undefined } } })),
    enabled: browsePath !== null,
    retry: false,
    // The open folder stays listed while the next one loads.
    placeholderData: (previous) => previous,
  });
  const browsing = browsePath !== null ? (browseQuery.data ?? null) : null;
  const browseError = browsePath !== null && browseQuery.isError ? readFailureText(browseQuery.error, "Couldn’t list the server’s folders.") : "";
  const open = (path?: string) => setBrowsePath(path);
  const closeBrowser = () => setBrowsePath(null);
  const described = [props.error && id + "-error", said && id + "-verdict", props.warning && id + "-warning", props.hint && id + "-hint"]
    .filter(Boolean)
    .join(" ");

  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <div className="row">
        <input
          id={id}
          type="text"
          spellCheck={false}
          autoComplete="off"
          placeholder={props.placeholder}
          value={props.value}
          onChange={(e) => props.onChange(e.target.value)}
          aria-describedby={described || undefined}
        />
        <button type="button" onClick={() => open(props.value.trim().startsWith("/") ? props.value.trim() : undefined)}>
          Browse…
        </button>
      </div>
      {props.error && (
        <p id={id + "-error"} className="error">
          {props.error}
        </p>
      )}
      {said && (
        <p id={id + "-verdict"} className={said.tone} data-verdict>
          {said.text}
        </p>
      )}
      {props.warning && (
        <p id={id + "-warning"} className="warn">
          {props.warning}
        </p>
      )}
      {props.hint && (
        <p id={id + "-hint"} className="hint">
          {props.hint}
        </p>
      )}
      {browseError && <p className="error">{browseError}</p>}
      {browsing && (
        <Dialog labelledBy={id + "-browser"} onClose={closeBrowser} className="browser">
          <div className="browser-head">
            <h2 id={id + "-browser"}>{browsing.path || "Folders on the server"}</h2>
            <button type="button" className="quiet" onClick={() => closeBrowser()}>
              Close
            </button>
          </div>
          <ul>
            {browsing.parent !== undefined && browsing.path !== "" && (
              <li>
                <button type="button" className="quiet" onClick={() => open(browsing.parent || undefined)}>
                  ..
                </button>
              </li>
            )}
            {browsing.entries.map((e) => (
              <li key={e.path}>
                <button type="button" className="quiet" onClick={() => open(e.path)}>
                  {e.name}
                </button>
              </li>
            ))}
            {browsing.entries.length === 0 && <li className="hint">No subfolders.</li>}
          </ul>
          {browsing.path && (
            <button
              type="button"
              className="primary"
              onClick={() => {
                props.onChange(browsing.path);
                closeBrowser();
              }}
            >
              Use this folder
            </button>
          )}
        </Dialog>
      )}
    </div>
  );
}
