import { afterEach, describe, expect, it, vi } from "vitest";
import { ServerUnreachable, moduleLoadFailure, reloadKey, reloadWhenServerAnswers } from "./lazy";

const store = new Map<string, string>();
vi.stubGlobal("sessionStorage", {
  getItem: (k: string) => store.get(k) ?? null,
  setItem: (k: string, v: string) => void store.set(k, v),
  removeItem: (k: string) => void store.delete(k),
});

const loadError = () => new TypeError("Failed to fetch dynamically imported module: http://h/assets/Setup-abc.js");

describe("a screen's module that fails to load", () => {
  afterEach(() => {
    store.clear();
    vi.useRealTimers();
  });

  it("reloads the page once, only after the server answers again", async () => {
    vi.useFakeTimers();
    const replies = [false, false, true];
    const answers = vi.fn(async () => replies.shift() ?? true);
    const reload = vi.fn();
    const e = loadError();
    const failure = moduleLoadFailure(e);
    expect(failure).toBeInstanceOf(ServerUnreachable);
    reloadWhenServerAnswers((failure as ServerUnreachable).loadError, { answers, reload, every: 1000 });
    // A second screen failing meanwhile does not start a second wait.
    reloadWhenServerAnswers(e.message, { answers, reload, every: 1000 });
    await vi.advanceTimersByTimeAsync(0);
    expect(reload).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2000);
    expect(answers).toHaveBeenCalledTimes(3);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(store.get(reloadKey(e.message))).toBe("1");
    // After that reload, the same failure is the screen's error.
    expect(moduleLoadFailure(loadError())).toBeInstanceOf(TypeError);
  });

  it("passes other failures on as they are", () => {
    const e = new Error("boom");
    expect(moduleLoadFailure(e)).toBe(e);
  });
});
