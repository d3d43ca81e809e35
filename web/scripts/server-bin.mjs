// Finds the server binary whose OpenAPI document the client is typed against.
import { existsSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import path from "node:path";

export const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

export function serverBin() {
  const candidates = [
    process.env.PELLUCINE_BIN,
    path.join(webDir, "..", "build", "server", "cmd", "server", "pellucine"),
    path.join(webDir, "..", "build-run", "server", "cmd", "server", "pellucine"),
  ].filter(Boolean);
  for (const c of candidates) if (existsSync(c)) return c;
  throw new Error(
    "pellucine binary not found: build the server first (make build) or set PELLUCINE_BIN",
  );
}

// The document as the server prints it; args is [] or ["-3.0"].
export function openapiText(args = []) {
  return execFileSync(serverBin(), ["openapi", ...args], {
    encoding: "utf8",
    maxBuffer: 64 << 20,
  });
}
