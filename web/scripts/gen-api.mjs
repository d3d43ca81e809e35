// Generates src/shared/api/schema.d.ts from the server's OpenAPI document.
// With --check, fails when the committed file differs from a fresh one.
import { readFileSync, writeFileSync, existsSync } from "node:fs";
import path from "node:path";
import openapiTS, { astToString } from "openapi-typescript";
import { openapiText, webDir } from "./server-bin.mjs";

const target = path.join(webDir, "src", "shared", "api", "schema.d.ts");
const check = process.argv.includes("--check");

const doc = JSON.parse(openapiText());
const ast = await openapiTS(doc, { alphabetize: true });
const header =
  "// Generated from `pellucine openapi` by scripts/gen-api.mjs. Do not edit;\n" +
  "// run `npm run gen` after changing the server's operations.\n\n";
const text = header + astToString(ast);

if (check) {
  const old = existsSync(target) ? readFileSync(target, "utf8") : "";
  if (old !== text) {
    console.error(
      "src/shared/api/schema.d.ts is out of date with the server's OpenAPI document: run `npm run gen` in web/ and commit the result",
    );
    process.exit(1);
  }
  console.log("client types match the server's OpenAPI document");
} else {
  writeFileSync(target, text);
  console.log("wrote " + path.relative(process.cwd(), target));
}
