// Validates the server's OpenAPI document, as 3.1 and in its 3.0 form.
import { Validator } from "@seriousme/openapi-schema-validator";
import { openapiText } from "./server-bin.mjs";

let failed = false;
for (const [args, want] of [
  [[], "3.1"],
  [["-3.0"], "3.0"],
]) {
  const text = openapiText(args);
  const doc = JSON.parse(text);
  const validator = new Validator();
  const res = await validator.validate(doc);
  const label = "pellucine openapi" + (args.length ? " " + args.join(" ") : "");
  if (!res.valid) {
    failed = true;
    console.error(label + ": not a valid OpenAPI document:\n" + JSON.stringify(res.errors, null, 2));
    continue;
  }
  if (validator.version !== want) {
    failed = true;
    console.error(`${label}: expected OpenAPI ${want}, got ${validator.version}`);
    continue;
  }
  if (want === "3.0" && /"const"\s*:/.test(text)) {
    failed = true;
    console.error(label + ": the 3.0 form still holds a const keyword");
    continue;
  }
  console.log(`${label}: valid OpenAPI ${validator.version}`);
}
process.exit(failed ? 1 : 0);
