import { describe, expect, it } from "vitest";
import { ApiError, losesSession, parseRetryAfter, problemSlug, serializeQuery } from "./client";

describe("parseRetryAfter", () => {
  it.each([
    [null, 30],
    ["", 30],
    ["0", 30],
    ["soon", 30],
    ["-4", 30],
    ["5", 5],
    ["0.2", 1],
    ["1.5", 2],
  ])("%s gives %d", (v, want) => expect(parseRetryAfter(v)).toBe(want));
});

describe("ApiError", () => {
  it("takes the problem's detail, type and wait", () => {
    const e = new ApiError(403, { type: "https://example.org/problems/confirm-password", detail: "enter your password to continue" }, "12");
    expect(e.name).toBe("ApiError");
    expect(e.message).toBe("enter your password to continue");
    expect(e.slug).toBe("confirm-password");
    expect(e.retryAfter).toBe(12);
  });
  it.each([["plain text"], [{ title: "Bad" }], [undefined], [{ detail: "" }]])("falls back to the status for %j", (body) => {
    expect(new ApiError(502, body).message).toBe("Request failed with status 502");
  });
});

describe("problemSlug", () => {
  it.each([
    ["https://x.org/problems/sign-in-check-failed", "sign-in-check-failed"],
    ["about:blank", ""],
    [undefined, ""],
  ])("%s", (t, want) => expect(problemSlug(t)).toBe(want));
});

describe("serializeQuery", () => {
  it("leaves out missing values and empty lists and repeats list keys", () => {
    expect(serializeQuery({ a: null, b: undefined, c: [], d: ["x", "y z"], e: 0, f: false, g: "&" })).toBe("d=x&d=y%20z&e=0&f=false&g=%26");
  });
});

describe("losesSession", () => {
  it.each([
    [401, "http://h/api/home", true],
    [401, "http://h/api/auth/login", false],
    [401, "http://h/api/setup", false],
    [403, "http://h/api/home", false],
  ])("%d at %s", (status, url, want) => expect(losesSession(status, url)).toBe(want));
});
