import { describe, expect, it } from "vitest";
import { embedUrl, onTrailerError, playableTrailers, readFrameMessage } from "./youtube";

describe("trailers", () => {
  it("keeps library files and well-formed YouTube keys only", () => {
    const { files, videos } = playableTrailers([
      { source: "youtube", name: "Short", key: "abc12" },
      { source: "youtube", name: "Ok", key: "dQw4w9WgXcQ" },
      { source: "youtube", name: "Path", key: "../../evil?x=1" },
      { source: "youtube", name: "Long", key: "a".repeat(33) },
      { source: "file", name: "Trailer", fileId: 9 },
      { source: "vimeo", name: "Other", key: "123456" },
    ]);
    expect(files).toEqual([{ kind: "file", name: "Trailer", fileId: 9 }]);
    expect(videos).toEqual([{ kind: "youtube", name: "Ok", key: "dQw4w9WgXcQ" }]);
  });

  it("embeds from the privacy-enhanced host with the widget API on", () => {
    expect(embedUrl("dQw4w9WgXcQ", "http://h:1")).toBe(
      "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1&rel=0&playsinline=1&enablejsapi=1&origin=http%3A%2F%2Fh%3A1",
    );
  });

  it.each([
    [150, 0, 2, "next"],
    [150, 1, 2, "blocked"],
    [101, 0, 1, "blocked"],
    [100, 0, 2, "next"],
    [100, 0, 1, "stay"],
    [5, 0, 2, "stay"],
  ])("error %i at %i of %i: %s", (code, i, n, want) => {
    expect(onTrailerError(code, i, n)).toBe(want);
  });

  it("reads the frame's messages", () => {
    expect(readFrameMessage('{"event":"onError","info":150}')).toEqual({ kind: "error", code: 150 });
    expect(readFrameMessage('{"event":"onStateChange","info":1}')).toEqual({ kind: "state", state: 1 });
    expect(readFrameMessage('{"event":"initialDelivery","info":{}}')).toEqual({ kind: "answered" });
    expect(readFrameMessage("not json")).toBeNull();
  });
});
