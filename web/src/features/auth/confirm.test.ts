import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../shared/api/client";
import { ConfirmationCancelled, createConfirmer } from "./confirm";

let scope = 0;
const { register: registerConfirmDialog, withConfirm } = createConfirmer(() => scope);
const raiseScope = () => ++scope;

const refusal = () => new ApiError(403, { type: "https://x.org/problems/confirm-password", detail: "enter your password to continue" });

describe("withConfirm", () => {
  let unregister: (() => void) | undefined;
  afterEach(() => unregister?.());

  it("asks once and retries once after a confirmation", async () => {
    const ask = vi.fn(async () => true);
    unregister = registerConfirmDialog(ask);
    const action = vi.fn().mockRejectedValueOnce(refusal()).mockResolvedValueOnce("ok");
    await expect(withConfirm(action, "add a library")).resolves.toBe("ok");
    expect(ask).toHaveBeenCalledWith("add a library");
    expect(action).toHaveBeenCalledTimes(2);
  });

  it("passes a second refusal on", async () => {
    unregister = registerConfirmDialog(async () => true);
    const action = vi.fn().mockRejectedValue(refusal());
    await expect(withConfirm(action, "x")).rejects.toBeInstanceOf(ApiError);
    expect(action).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["the dialog is closed", async () => false, false],
    ["the session changes while it is open", async () => (raiseScope(), true), false],
    ["no dialog is registered", null, false],
  ])("cancels when %s", async (_name, ask, _unused) => {
    if (ask) unregister = registerConfirmDialog(ask);
    const action = vi.fn().mockRejectedValueOnce(refusal()).mockResolvedValue("ok");
    await expect(withConfirm(action, "x")).rejects.toBeInstanceOf(ConfirmationCancelled);
    expect(action).toHaveBeenCalledTimes(1);
  });

  it("passes other failures on without asking", async () => {
    const ask = vi.fn(async () => true);
    unregister = registerConfirmDialog(ask);
    const err = new ApiError(403, { detail: "admin only" });
    await expect(withConfirm(() => Promise.reject(err), "x")).rejects.toBe(err);
    expect(ask).not.toHaveBeenCalled();
  });

  it("shares one dialog between concurrent requests", async () => {
    let answer: (ok: boolean) => void = () => {};
    const ask = vi.fn(() => new Promise<boolean>((r) => (answer = r)));
    unregister = registerConfirmDialog(ask);
    const a = withConfirm(vi.fn().mockRejectedValueOnce(refusal()).mockResolvedValue(1), "x");
    const b = withConfirm(vi.fn().mockRejectedValueOnce(refusal()).mockResolvedValue(2), "y");
    await vi.waitFor(() => expect(ask).toHaveBeenCalledTimes(1));
    answer(true);
    await expect(Promise.all([a, b])).resolves.toEqual([1, 2]);
    expect(ask).toHaveBeenCalledTimes(1);
  });
});
