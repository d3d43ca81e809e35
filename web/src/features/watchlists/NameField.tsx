// The name field of a new or renamed watchlist, with why the name cannot
// be used under it.
import { useId, type KeyboardEvent } from "react";
import { NAME_MAX } from "./names";

export function NameField({ value, problem, onChange, onKeyDown }: { value: string; problem: string; onChange: (v: string) => void; onKeyDown?: (e: KeyboardEvent) => void }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>Name</label>
      <input
        id={id}
        value={value}
        maxLength={NAME_MAX}
        autoComplete="off"
        spellCheck={false}
        data-autofocus
        autoFocus
        aria-invalid={problem !== ""}
        aria-describedby={problem ? id + "-problem" : undefined}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {problem && (
        <p className="error" id={id + "-problem"} role="alert">
          {problem}
        </p>
      )}
    </div>
  );
}
