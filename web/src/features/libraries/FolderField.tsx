import { useEffect, useId, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { keys } from "../../shared/api/keys";
import { number } from "../../shared/format";

const trimSlash = (p: string) => p.trim().replace(/(.)\/+$/, "$1");

// A folder on the server: typed or picked with the server-side browser, and
// checked on the server as it is typed (only the latest answer counts).
export function FolderField(props: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  placeholder?: string;
  error?: string;
  hint?: string;
}) {
  const id = useId();
  // The typed folder, once typing pauses; each one is its own query, so only
  // the answer for the folder shown counts.
  const [typed, setTyped] = useState(props.value.trim());
  const [browsePath, setBrowsePath] = useState<string | undefined | null>(null);

  useEffect(() => {
    const t = setTimeout(() => setTyped(props.value.trim()), 300);
    return () => clearTimeout(t);
  }, [props.value]);

  const checkQuery = useQuery({
    queryKey: keys.checkPath(typed),
    queryFn: () => unwrap(api.POST("/api/settings/check-path", { body: { path: typed } })),
    enabled: typed !== "",
    retry: false,
  });
  const check = typed !== "" ? (checkQuery.data ?? null) : null;

  const browseQuery = useQuery({
    queryKey: keys.browse(browsePath ?? undefined),
    queryFn: () => unwrap(api.GET("/api/settings/browse", { params: { query: { path: browsePath ?? undefined } } })),
    enabled: browsePath !== null,
    retry: false,
  });
  const browsing = browsePath !== null ? (browseQuery.data ?? null) : null;
  const browseError =
    browsePath !== null && browseQuery.isError
      ? browseQuery.error.message || "Couldn’t list the server’s folders."
      : "";
  const open = (path?: string) => setBrowsePath(path);
  const closeBrowser = () => setBrowsePath(null);

  const checked = check && trimSlash(check.path) === trimSlash(props.value) ? check : null;
  let result = "";
  if (checked) {
    if (!checked.exists) result = `${checked.path} wasn’t found on the server`;
    else if (!checked.readable) result = `The server isn’t allowed to read ${checked.path}`;
    else if (checked.videoFiles === 0) result = `No video files in ${checked.path}`;
    else result = `${number(checked.videoFiles)}${checked.truncated ? "+" : ""} video file${checked.videoFiles === 1 ? "" : "s"} found`;
  }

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
          aria-describedby={id + "-hint"}
        />
        <button type="button" onClick={() => open(props.value.trim() || undefined)}>
          Browse…
        </button>
      </div>
      <p id={id + "-hint"} className={props.error ? "error" : checked && (!checked.exists || !checked.readable) ? "warn" : "hint"}>
        {props.error || result || props.hint}
      </p>
      {browseError && <p className="error">{browseError}</p>}
      {browsing && (
        <div className="browser" role="group" aria-label="Folders on the server">
          <div className="browser-head">
            <span>{browsing.path || "Folders on the server"}</span>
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
        </div>
      )}
    </div>
  );
}
