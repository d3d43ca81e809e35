// Fails when a file under src/ reaches into another feature's internals.
// A feature (src/features/<name>/) is used from outside only through its
// public entry, src/features/<name>/index.ts; src/shared/ serves every
// feature and imports none; src/app/ and src/main.tsx put the features
// together and nothing imports them.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { webDir } from "./server-bin.mjs";

const src = path.join(webDir, "src");
const SPEC = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)["']([^"']+)["']/g;

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = path.join(dir, name);
    if (statSync(p).isDirectory()) return files(p);
    return /\.(ts|tsx|mts|js|mjs)$/.test(name) ? [p] : [];
  });
}

// Where a file sits: its area ("features", "shared", "app" or "root") and,
// for a feature, its name and the rest of its path inside the feature.
function place(abs) {
  const rel = path.relative(src, abs).split(path.sep).join("/");
  if (rel.startsWith("../")) return { area: "outside" };
  const [top, name, ...rest] = rel.split("/");
  if (top === "features") return { area: "features", feature: name, inner: rest.join("/") };
  if (top === "shared" || top === "app") return { area: top };
  return { area: "root" };
}

const isEntry = (inner) => inner === "" || /^index(\.tsx?)?$/.test(inner);

function problem(fromFile, spec) {
  if (!spec.startsWith(".")) return null; // a package
  const from = place(fromFile);
  const to = place(path.resolve(path.dirname(fromFile), spec));
  if (to.area === "app" && from.area !== "app" && from.area !== "root") return "nothing imports the app's composition";
  if (from.area === "shared" && to.area === "features") return "shared/ serves the features and imports none of them";
  if (to.area === "features" && !(from.area === "features" && from.feature === to.feature) && !isEntry(to.inner)) {
    return `another feature's internals: import from features/${to.feature} (its index.ts), or move what several features need to shared/`;
  }
  return null;
}

const found = [];
for (const file of files(src)) {
  const text = readFileSync(file, "utf8");
  for (const m of text.matchAll(SPEC)) {
    const why = problem(file, m[1]);
    if (why) found.push(`${path.relative(webDir, file)}: "${m[1]}": ${why}`);
  }
}
if (found.length > 0) {
  console.error(found.join("\n"));
  console.error(`${found.length} import${found.length === 1 ? "" : "s"} across feature boundaries (see web/README.md)`);
  process.exit(1);
}
console.log("imports keep to the feature boundaries");
