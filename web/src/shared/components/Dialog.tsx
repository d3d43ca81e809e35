import { useEffect, useLayoutEffect, useRef, type FormEvent, type ReactNode } from "react";

const FOCUSABLE = "a[href], button, input, select, textarea, [tabindex]:not([tabindex='-1'])";

// The controls Tab moves among: enabled, shown and not taken out of the order.
export function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !(el as HTMLButtonElement).disabled && el.tabIndex >= 0 && el.getClientRects().length > 0,
  );
}

// Gives focus back to the control that opened a dialog, waiting up to a
// second for it to be enabled again (it may be busy with the dialog's work).
export function returnFocus(el: Element | null, waitMs = 1000) {
  if (!(el instanceof HTMLElement)) return;
  const until = Date.now() + waitMs;
  const tryFocus = () => {
    if (!el.isConnected) return;
    if (!(el as HTMLButtonElement).disabled) return el.focus();
    if (Date.now() < until) setTimeout(tryFocus, 50);
  };
  tryFocus();
}

// The dialogs open now, the last on top.
const open: object[] = [];

// Every modal of the page: Tab and Shift+Tab cycle among its controls and
// never reach the page behind, Escape or a click outside closes it (unless
// `locked`, while its work runs), and on close focus goes back to the
// control that opened it (`opener`, else whatever had focus when it opened).
export function Dialog(props: {
  labelledBy: string;
  onClose: () => void;
  locked?: boolean;
  opener?: Element | null;
  className?: string;
  onSubmit?: (e: FormEvent) => void;
  children: ReactNode;
}) {
  const box = useRef<HTMLElement>(null);
  const opener = useRef<Element | null>(null);
  const close = useRef(props.onClose);
  close.current = props.onClose;
  const locked = useRef(!!props.locked);
  locked.current = !!props.locked;
  const closed = useRef(false);

  useLayoutEffect(() => {
    opener.current = props.opener !== undefined ? props.opener : document.activeElement;
    const el = box.current;
    if (el && !el.contains(document.activeElement)) {
      (el.querySelector<HTMLElement>("[data-autofocus]") ?? focusables(el)[0] ?? el).focus();
    }
    closed.current = false;
    return () => {
      closed.current = true;
      returnFocus(opener.current);
    };
    // The opener is the one of the moment the dialog opened.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Keys are taken at the page's level while this is the top dialog, so
  // they work even when focus fell to the page (a control inside was
  // disabled while it had focus); focus that moves out by other means (a
  // screen reader) is brought back.
  useEffect(() => {
    const me = {};
    open.push(me);
    const top = () => open[open.length - 1] === me;
    const onKeyDown = (e: globalThis.KeyboardEvent) => {
      const el = box.current;
      if (!el || !top()) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        if (!locked.current) close.current();
        return;
      }
      if (e.key !== "Tab") return;
      e.preventDefault();
      const items = focusables(el);
      if (items.length === 0) return el.focus();
      const i = items.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i < 0 || i === items.length - 1 ? 0 : i + 1;
      items[next]!.focus();
    };
    const onFocus = (e: FocusEvent) => {
      const el = box.current;
      if (!closed.current && top() && el && e.target instanceof Node && !el.contains(e.target)) (focusables(el)[0] ?? el).focus();
    };
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("focusin", onFocus);
    return () => {
      open.splice(open.indexOf(me), 1);
      document.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("focusin", onFocus);
    };
  }, []);

  const common = {
    className: "modal" + (props.className ? " " + props.className : ""),
    role: "dialog",
    "aria-modal": true,
    "aria-labelledby": props.labelledBy,
    tabIndex: -1,
  } as const;
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && !props.locked && props.onClose()}>
      {props.onSubmit ? (
        <form ref={box as React.RefObject<HTMLFormElement>} {...common} onSubmit={props.onSubmit}>
          {props.children}
        </form>
      ) : (
        <div ref={box as React.RefObject<HTMLDivElement>} {...common}>
          {props.children}
        </div>
      )}
    </div>
  );
}
