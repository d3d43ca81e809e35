import { readFailureText } from "../api/errors";
import { ServerUnreachable } from "../lazy";

// What a screen shows when it fails: in words, inside the page's frame.
export function ScreenError({ error }: { error: unknown }) {
  const text = error instanceof ServerUnreachable ? error.message : readFailureText(error, "This screen couldn’t be shown. Reload the page to try again.");
  return (
    <main className="page">
      <p className="error" role="alert">
        {text}
      </p>
    </main>
  );
}
