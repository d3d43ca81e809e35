// Path elements are URL-decoded; one that does not decode stays as it is.
// The router would drop such a path, so its "%" signs are escaped first.
function keepUndecodable(pathname: string): string {
  return pathname
    .split("/")
    .map((part) => {
      try {
        decodeURIComponent(part);
        return part;
      } catch {
        return part.replaceAll("%", "%25");
      }
    })
    .join("/");
}

export const rewrite = {
  input: ({ url }: { url: URL }) => {
    url.pathname = keepUndecodable(url.pathname);
    return url;
  },
};

// Where a title's pages are.
export const moviePath = (id: number) => `/movies/${id}`;
export const showPath = (id: number) => `/shows/${id}`;
export const seasonPath = (showId: number, n: number) => `${showPath(showId)}/seasons/${n}`;
export const episodePath = (showId: number, n: number, episodeId: number) => `${seasonPath(showId, n)}/episodes/${episodeId}`;

// The player's search parameters, which every screen that opens the player
// links with: seconds to start from (absent: resume), the header title, the
// path to return to, whether a trailer plays, and the tracks chosen first.
export interface PlaySearch {
  start?: number;
  title?: string;
  back?: string;
  trailer?: boolean;
  audio?: number;
  subtitle?: string;
}

const str = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
const num = (v: unknown) => {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : undefined;
};

export function validatePlaySearch(s: Record<string, unknown>): PlaySearch {
  return {
    start: num(s.start),
    title: str(s.title),
    // Only a path of this site: never another origin.
    back: typeof s.back === "string" && /^\/(?![/\\])/.test(s.back) ? s.back : undefined,
    trailer: s.trailer === true || s.trailer === "true" ? true : undefined,
    audio: num(s.audio),
    subtitle: s.subtitle === "off" ? "off" : typeof s.subtitle === "number" ? String(s.subtitle) : str(s.subtitle),
  };
}
