// The player's requests to the server.
import { api, unwrap } from "../../shared/api/client";
import type { ProgressReply } from "./controller";
import type { Decision } from "./logic";

export async function requestPlayback(fileId: number, body: Record<string, unknown>): Promise<Decision> {
  return (await unwrap(api.POST("/api/files/{id}/playback", { params: { path: { id: fileId } }, body }))) as unknown as Decision;
}

// Frees a session; nothing waits for the answer.
export function releaseSession(sessionId: string): void {
  void api.DELETE("/api/playback/{session}", { params: { path: { session: sessionId } } }).catch(() => {});
}

// The progress report: sent with the keep-alive flag so that it survives
// the page going away. A failed report is dropped (undefined).
export async function reportProgress(fileId: number, body: Record<string, unknown>): Promise<ProgressReply | undefined> {
  try {
    const r = await fetch(`/api/files/${fileId}/progress`, {
      method: "PUT",
      keepalive: true,
      credentials: "same-origin",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!r.ok) return undefined;
    return (await r.json()) as ProgressReply;
  } catch {
    return undefined;
  }
}
