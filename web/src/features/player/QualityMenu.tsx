// The quality button and its menu of steps.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { offeredQualities, qualityLabel, stepLabel, stepLongLabel } from "./quality";

export function QualityMenu(props: {
  apiLevel: number;
  value: string;
  // The step the server chose while automatic.
  step?: string;
  heading?: string;
  onPick: (id: string) => void;
  onOpenChange?: (open: boolean) => void;
}) {
  const [open, setOpen] = useState(false);
  const options = offeredQualities(props.apiLevel);
  const root = useRef<HTMLDivElement>(null);
  const items = useRef<(HTMLButtonElement | null)[]>([]);
  const headingId = useId();
  const automatic = options.some((o) => o.id === "auto");

  const toggle = (v: boolean) => {
    setOpen(v);
    props.onOpenChange?.(v);
  };

  useEffect(() => {
    if (!open) return;
    const i = Math.max(0, options.findIndex((o) => o.id === props.value));
    items.current[i]?.focus();
    const outside = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) toggle(false);
    };
    document.addEventListener("pointerdown", outside);
    return () => document.removeEventListener("pointerdown", outside);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const onKey = (e: KeyboardEvent) => {
    const at = items.current.findIndex((el) => el === document.activeElement);
    const move = (i: number) => {
      e.preventDefault();
      items.current[(i + options.length) % options.length]?.focus();
    };
    if (e.key === "ArrowDown") move(at + 1);
    else if (e.key === "ArrowUp") move(at - 1);
    else if (e.key === "Home") move(0);
    else if (e.key === "End") move(options.length - 1);
    else if (e.key === "Escape" || e.key === "Tab") {
      if (e.key === "Escape") e.preventDefault();
      e.stopPropagation();
      toggle(false);
    }
  };

  const chip = props.value === "auto" && props.step ? "Auto · " + stepLabel(props.step) : "Quality: " + qualityLabel(props.value);
  return (
    <div className="quality-menu" ref={root}>
      <button type="button" aria-haspopup="menu" aria-expanded={open} onClick={() => toggle(!open)}>
        {chip}
      </button>
      {open && (
        <div role="menu" aria-labelledby={headingId} className="quality-list" onKeyDown={onKey} data-player-keys="off">
          <p id={headingId} className="quality-heading">
            {props.heading ?? "Quality"}
          </p>
          {options.map((o, i) => (
            <button
              key={o.id}
              type="button"
              role="menuitemradio"
              aria-checked={o.id === props.value}
              ref={(el) => {
                items.current[i] = el;
              }}
              onClick={() => {
                toggle(false);
                if (o.id !== props.value) props.onPick(o.id);
              }}
            >
              {o.label}
              {o.id === "auto" && o.id === props.value && props.step && <span className="muted"> · {stepLongLabel(props.step)}</span>}
            </button>
          ))}
          <p className="quality-note">
            {automatic ? "Automatic adjusts quality as your connection changes. " : ""}A pick here also becomes this browser’s default.
          </p>
        </div>
      )}
    </div>
  );
}
