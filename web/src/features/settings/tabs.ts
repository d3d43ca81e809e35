// Settings tabs and the patterns of the paths below each tab (the routes are
// built from them in routes.tsx).

export interface Tab {
  tab: string;
  label: string;
  group: "you" | "server";
}

export const TABS: Tab[] = [
  { tab: "playback", label: "Playback", group: "you" },
  { tab: "subtitles", label: "Audio & subtitles", group: "you" },
  { tab: "notifications", label: "Notifications", group: "you" },
  { tab: "account", label: "Account & devices", group: "you" },
  { tab: "requests", label: "Your requests", group: "you" },
  { tab: "about", label: "About", group: "you" },
  { tab: "general", label: "General", group: "server" },
  { tab: "inbox", label: "Inbox", group: "server" },
  { tab: "libraries", label: "Libraries", group: "server" },
  { tab: "lists", label: "Lists", group: "server" },
  { tab: "live-tv", label: "Live TV", group: "server" },
  { tab: "users", label: "Users", group: "server" },
  { tab: "integrations", label: "Integrations", group: "server" },
  { tab: "plex", label: "Plex", group: "server" },
  { tab: "history", label: "Watch history", group: "server" },
  { tab: "transcoding", label: "Transcoding", group: "server" },
  { tab: "security", label: "Security", group: "server" },
  { tab: "backups", label: "Backups", group: "server" },
];

type Kind = "flow" | "item";
const P = (pattern: string, kind: Kind, task: string) => ({ pattern, kind, task });

export const PATTERNS: Record<string, { pattern: string; kind: Kind; task: string }[]> = {
  plex: [P("connect/*step", "flow", "connect"), P("link/*step", "flow", "link"), P("import/*step", "flow", "import"), P("undo/:run/*step", "flow", "undo"), P("restore/*step", "flow", "restore")],
  integrations: [
    P("add/:app/*step", "flow", "add"),
    P(":id/folders", "flow", "folders"),
    P(":id/requests", "flow", "requests"),
    P(":id/webhook", "flow", "webhook"),
    P(":id/connection", "flow", "connection"),
    P(":id/people", "flow", "people"),
    P(":id", "item", "connection-page"),
  ],
  libraries: [P("add/*step", "flow", "add"), P(":id/edit", "flow", "edit"), P(":id/unmatched/*step", "flow", "unmatched"), P(":id/move", "flow", "move"), P(":id/folders/add/*step", "flow", "add-folder"), P(":id", "item", "library")],
  "live-tv": [
    P("tuners/add/*step", "flow", "add-tuner"),
    P("tuners/:id/edit", "flow", "edit-tuner"),
    P("tuners/:id", "item", "tuner"),
    P("access", "flow", "access"),
    P("guide/setup/*step", "flow", "guide-setup"),
    P("guide", "item", "guide"),
    P("recordings/setup/*step", "flow", "recordings-setup"),
    P("recordings", "item", "recordings"),
    P("channels", "item", "channels"),
  ],
  users: [P("add/*step", "flow", "add"), P(":id", "item", "person")],
  security: [P("sign-in-protection/*step", "flow", "sign-in-protection")],
  transcoding: [P("encoder/*step", "flow", "encoder"), P("upload-limit", "item", "upload-limit")],
  backups: [P("restore", "item", "restore")],
  general: [P("tmdb", "flow", "tmdb")],
  subtitles: [P("opensubtitles", "flow", "opensubtitles"), P("fallback-languages", "flow", "fallback-languages")],
  account: [P("password", "flow", "password"), P("link/*step", "flow", "link"), P("passkeys/add/*step", "flow", "add-passkey")],
};

// What a settings path shows: a tab's hub, a flow (a full-screen task with
// its own steps) or an item (a detail page), with the path's parameters.
export interface SettingsScreen {
  tab: string;
  kind: "hub" | Kind;
  task?: string;
  params: Record<string, string>;
}

// "/settings" followed by the non-empty elements, each URL-encoded.
export function settingsPath(...parts: (string | number | false | null | undefined)[]): string {
  const kept = parts.filter((p) => p !== undefined && p !== null && p !== false && p !== "");
  return ["/settings", ...kept.map((p) => encodeURIComponent(String(p)))].join("/");
}
