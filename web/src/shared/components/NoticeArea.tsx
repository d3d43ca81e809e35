import { dismissNotice, undoNotice, useNotice } from "../notices";

// Where the current notice shows, with its Undo and Close.
export function NoticeArea() {
  const n = useNotice();
  return (
    <div className="toast-area" role="status" aria-live="polite">
      {n && (
        <div className="toast" key={n.id}>
          <span>{n.text}</span>
          {n.undo && (
            <button type="button" onClick={undoNotice}>
              Undo
            </button>
          )}
          <button type="button" className="quiet" aria-label="Close" onClick={dismissNotice}>
            ✕
          </button>
        </div>
      )}
    </div>
  );
}
