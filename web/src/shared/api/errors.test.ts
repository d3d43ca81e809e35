import { describe, expect, it } from "vitest";
import { ApiError } from "./client";
import { SAVE_FAILED, SAVE_UNANSWERED, UNREACHABLE, readFailureText, saveFailureText } from "./errors";

const noAnswer = new TypeError("Failed to fetch");

describe("saveFailureText", () => {
  it.each([
    ["no answer", noAnswer, SAVE_UNANSWERED],
    ["too many tries", new ApiError(429, { detail: "slow down" }, "7"), "Too many tries. Wait 7 seconds and try again."],
    ["a refusal with a detail", new ApiError(409, { detail: "a library already uses that folder" }), "A library already uses that folder."],
    ["a detail ending in a question", new ApiError(422, { detail: "is it there?" }), "Is it there?"],
    ["an answer without a detail", new ApiError(500, "oops"), SAVE_FAILED],
    ["something that is not an error", "??", SAVE_FAILED],
  ])("%s", (_name, e, want) => expect(saveFailureText(e)).toBe(want));
});

describe("readFailureText", () => {
  it.each([
    ["no answer", noAnswer, UNREACHABLE],
    ["a refusal keeps its text", new ApiError(403, { detail: "admins only" }), "Admins only."],
    ["an answer without a detail", new ApiError(502, ""), "Couldn’t load this."],
  ])("%s", (_name, e, want) => expect(readFailureText(e, "Couldn’t load this.")).toBe(want));
});
