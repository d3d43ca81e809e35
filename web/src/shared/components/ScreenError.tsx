import { useEffect } from "react";
import { readFailureText } from "../api/errors";
import { ServerUnreachable, isModuleLoadError, reloadWhenServerAnswers } from "../lazy";

// What a screen shows when it fails: in words, inside the page's frame. A
// screen whose module could not be loaded waits for the server, then the
// page reloads once.
export function ScreenError({ error }: { error: unknown }) {
  useEffect(() => {
    if (error instanceof ServerUnreachable) reloadWhenServerAnswers(error.loadError);
  }, [error]);
  const text =
    error instanceof ServerUnreachable
      ? error.message
      : isModuleLoadError(error)
        ? "This screen couldn’t be loaded. Reload the page to try again."
        : readFailureText(error, "This screen couldn’t be shown. Reload the page to try again.");
  return (
    <main className="page">
      <p className="error" role="alert">
        {text}
      </p>
    </main>
  );
}
