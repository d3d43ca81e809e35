import { describe, expect, it } from "vitest";
import type { PathCheck } from "../../shared/api/types";
import { NOT_ABSOLUTE, verdict } from "./FolderField";

const check = (more: Partial<PathCheck>): PathCheck => ({ path: "/m", exists: true, readable: true, videoFiles: 2, sample: [], truncated: false, ...more });

describe("the folder field's verdict", () => {
  it.each([
    ["empty", "  ", null, null],
    ["relative, before any check", "movies", null, { text: NOT_ABSOLUTE, tone: "warn" }],
    ["relative, whatever was checked", "./m", check({}), { text: NOT_ABSOLUTE, tone: "warn" }],
    ["not checked yet", "/m", null, null],
    ["missing", "/m", check({ exists: false, readable: false }), { text: "/m wasn’t found on the server", tone: "warn" }],
    ["unreadable", "/m", check({ readable: false }), { text: "The server isn’t allowed to read /m", tone: "warn" }],
    ["empty folder", "/m", check({ videoFiles: 0 }), { text: "No video files in /m", tone: "hint" }],
    ["one file", "/m", check({ videoFiles: 1 }), { text: "1 video file found", tone: "hint" }],
    ["counting stopped", "/m", check({ videoFiles: 1200, truncated: true }), { text: `${(1200).toLocaleString()}+ video files found`, tone: "hint" }],
  ])("%s", (_name, text, checked, want) => expect(verdict(text, checked as PathCheck | null)).toEqual(want));
});
