import { describe, expect, it } from "vitest";
import { leave, take } from "./handoff";

describe("hand-off", () => {
  it("gives a value once, to the first screen that takes it", () => {
    leave("me:home", [1, 2]);
    expect(take("me:other")).toBeUndefined();
    expect(take("me:home")).toEqual([1, 2]);
    expect(take("me:home")).toBeUndefined();
  });
});
