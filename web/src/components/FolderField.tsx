import { useEffect, useId, useRef, useState } from "react";
import { api, unwrap } from "../api/client";
import type { BrowseResult, PathCheck } from "../api/pending";
import { number } from "../lib/format";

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
  const [check, setCheck] = useState<PathCheck | null>(null);
  const [browsing, setBrowsing] = useState<BrowseResult | null>(null);
  const [browseError, setBrowseError] = useState("");
  const latest = useRef(0);

  useEffect(() => {
    const path = props.value.trim();
    const n = ++latest.current;
    if (path === "") {
      setCheck(null);
      return;
    }
    const t = setTimeout(async () => {
      try {
        const c = await unwrap(api.POST("/api/settings/check-path", { body: { path } }));
        if (n === latest.current) setCheck(c);
      } catch {
        if (n === latest.current) setCheck(null);
      }
    }, 300);
    return () => clearTimeout(t);
  }, [props.value]);

  const open = async (path?: string) => {
    setBrowseError("");
    try {
      setBrowsing(await unwrap(api.GET("/api/settings/browse", { params: { query: { path } } })));
    } catch (e) {
      setBrowseError(e instanceof Error && e.message ? e.message : "Couldn’t list the server’s folders.");
    }
  };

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
        <button type="button" onClick={() => void open(props.value.trim() || undefined)}>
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
            <button type="button" className="quiet" onClick={() => setBrowsing(null)}>
              Close
            </button>
          </div>
          <ul>
            {browsing.parent !== undefined && browsing.path !== "" && (
              <li>
                <button type="button" className="quiet" onClick={() => void open(browsing.parent || undefined)}>
                  ..
                </button>
              </li>
            )}
            {browsing.entries.map((e) => (
              <li key={e.path}>
                <button type="button" className="quiet" onClick={() => void open(e.path)}>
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
                setBrowsing(null);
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
