// The header's search box: suggestions as people type, the search page on
// Enter.
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import type { SearchResults } from "../../shared/api/types";
import { Picture, imageSizes } from "../../shared/cards";
import { useSettled } from "../../shared/settled";
import { useLiveCapabilities } from "../live-tv";
import { searchQuery } from "./queries";
import {
  DEBOUNCE_MS,
  episodeCode,
  episodePath,
  opens,
  step,
  stillMatching,
  suggestions,
  titlePath,
  typingInto,
  type Suggestions,
} from "./rank";

type Option = { key: string; href: string; label: string; detail: string; picture?: string; searchAll?: boolean };

function optionsOf(s: Suggestions, text: string): Option[] {
  return [
    ...s.titles.map((t) => ({
      key: `${t.kind}-${t.item.id}`,
      href: titlePath(t),
      label: t.item.title,
      detail: [t.kind === "movie" ? "Movie" : "TV show", t.item.year ? String(t.item.year) : ""].filter(Boolean).join(" · "),
      picture: t.item.posterPath,
    })),
    ...s.episodes.map((e) => ({
      key: `episode-${e.id}`,
      href: episodePath(e),
      label: e.title,
      detail: `${e.showTitle} · ${episodeCode(e)}`,
      picture: e.showPosterPath,
    })),
    { key: "all", href: `/search?q=${encodeURIComponent(text.trim())}`, label: `Search for “${text.trim()}”`, detail: "", searchAll: true },
  ];
}

export function SearchBox() {
  const live = useLiveCapabilities();
  const navigate = useNavigate();
  const input = useRef<HTMLInputElement>(null);
  const listId = useId();
  const [text, setText] = useState("");
  const [open, setOpen] = useState(false);
  const [selected, setSelected] = useState(-1);
  const [answer, setAnswer] = useState<{ text: string; results: SearchResults }>();

  // The question goes out once typing has paused.
  const asked = useSettled(text.trim(), DEBOUNCE_MS, text);

  const search = useQuery({ ...searchQuery(asked), enabled: opens(asked) });
  useEffect(() => {
    if (search.data && search.isSuccess) setAnswer({ text: asked, results: search.data });
  }, [search.data, search.isSuccess, asked]);

  // "/" anywhere but in a field goes to the box.
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "/" || e.ctrlKey || e.metaKey || e.altKey || e.defaultPrevented) return;
      if (typingInto(document.activeElement)) return;
      e.preventDefault();
      input.current?.focus();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  const typed = text.trim();
  const listed = opens(typed) && open;
  const answered = answer?.text === typed;
  const shown: Suggestions = !answer
    ? { titles: [], episodes: [] }
    : answered
      ? suggestions(answer.results, typed)
      : stillMatching(suggestions(answer.results, answer.text), typed);
  const options = listed ? optionsOf(shown, typed) : [];
  const found = shown.titles.length + shown.episodes.length;
  const failed = search.isError && asked === typed;
  const status = failed
    ? "Couldn’t search the library."
    : !answered
      ? found === 0
        ? "Searching…"
        : ""
      : found === 0
        ? "Nothing in your library matches."
        : "";

  const go = (o: Option | undefined) => {
    setOpen(false);
    setSelected(-1);
    if (o?.searchAll || !o) void navigate({ to: "/search", search: { q: typed } });
    else void navigate({ href: o.href });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      if (!listed) {
        if (opens(typed)) setOpen(true);
        return;
      }
      e.preventDefault();
      setSelected((s) => step(s, options.length, e.key as "ArrowDown" | "ArrowUp"));
    } else if (e.key === "Enter") {
      if (!opens(typed)) return;
      e.preventDefault();
      go(selected >= 0 ? options[selected] : undefined);
    } else if (e.key === "Escape") {
      if (listed) {
        e.preventDefault();
        setOpen(false);
        setSelected(-1);
      }
    }
  };

  const optionId = (i: number) => `${listId}-${i}`;
  const liveShown = live.enabled && live.allowed;

  return (
    <div className="search-box" role="search">
      <input
        ref={input}
        type="search"
        role="combobox"
        aria-label="Search"
        aria-autocomplete="list"
        aria-expanded={listed}
        aria-controls={listId}
        aria-activedescendant={listed && selected >= 0 ? optionId(selected) : undefined}
        placeholder={liveShown ? "Search your library and live TV" : "Search your library"}
        autoComplete="off"
        spellCheck={false}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setOpen(true);
          setSelected(-1);
        }}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onKeyDown={onKeyDown}
      />
      {listed && (
        <div className="suggestions" onMouseDown={(e) => e.preventDefault()}>
          {status && (
            <p className="hint" role="status">
              {status}
            </p>
          )}
          <ul id={listId} role="listbox" aria-label="Suggestions">
            {options.map((o, i) => (
              <li
                key={o.key}
                id={optionId(i)}
                role="option"
                aria-selected={i === selected}
                className={o.searchAll ? "search-all" : undefined}
                onClick={() => go(o)}
                onMouseMove={() => i !== selected && setSelected(i)}
              >
                {!o.searchAll && <Picture path={o.picture} size={imageSizes.small} shape="poster" />}
                <span className="suggestion-text">
                  <span className="card-title">{o.label}</span>
                  {o.detail && <span className="card-line">{o.detail}</span>}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
