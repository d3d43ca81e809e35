// The settings routes, nested under /settings: one route per tab, below it
// one per pattern of the tab, and for everything else a redirect (applied
// before any settings screen loads, replacing the history entry).
import { createRoute, redirect, useMatches, type AnyRoute } from "@tanstack/react-router";
import { lazyScreen } from "../../shared/lazy";
import { PATTERNS, TABS, type SettingsScreen } from "./tabs";

declare module "@tanstack/react-router" {
  interface StaticDataRouteOption {
    settings?: Omit<SettingsScreen, "params">;
  }
}

const goTo = (href: string) => () => {
  throw redirect({ to: href as "/settings", replace: true });
};

// A pattern in router terms: ":name" is a parameter; "*name" is a parameter
// followed by the rest of the path.
function routePath(pattern: string): string {
  return pattern
    .split("/")
    .map((p) => (p.startsWith(":") ? "$" + p.slice(1) : p.startsWith("*") ? `$${p.slice(1)}/$` : p))
    .join("/");
}

const SettingsLayout = lazyScreen(() => import("./SettingsLayout"), "SettingsLayout");

export function settingsRoutes<P extends AnyRoute>(getParentRoute: () => P) {
  const layout = createRoute({ getParentRoute, path: "/settings", component: SettingsLayout });
  const hub = createRoute({
    getParentRoute: () => layout,
    path: "/",
    staticData: { settings: { tab: "playback", kind: "hub" } },
  });
  const signIn = createRoute({ getParentRoute: () => layout, path: "sign-in", beforeLoad: goTo("/settings/security") });
  const unknown = createRoute({ getParentRoute: () => layout, path: "$", beforeLoad: goTo("/settings") });
  const tabs = TABS.map(({ tab }) => {
    const tabRoute = createRoute({ getParentRoute: () => layout, path: tab });
    const screens = (PATTERNS[tab] ?? []).map(({ pattern, kind, task }) =>
      createRoute({ getParentRoute: () => tabRoute, path: routePath(pattern), staticData: { settings: { tab, kind, task } } }),
    );
    return tabRoute.addChildren([
      createRoute({ getParentRoute: () => tabRoute, path: "/", staticData: { settings: { tab, kind: "hub" } } }),
      ...screens,
      createRoute({ getParentRoute: () => tabRoute, path: "$", beforeLoad: goTo("/settings/" + tab) }),
    ]);
  });
  return layout.addChildren([hub, signIn, unknown, ...tabs]);
}

// The settings screen of a list of route matches, if any.
export function settingsScreen(matches: { staticData?: { settings?: Omit<SettingsScreen, "params"> }; params: unknown }[]): SettingsScreen | undefined {
  const m = [...matches].reverse().find((x) => x.staticData?.settings);
  if (!m?.staticData?.settings) return undefined;
  const params: Record<string, string> = {};
  for (const [k, v] of Object.entries(m.params as Record<string, unknown>)) {
    if (typeof v === "string" && k !== "*") params[k === "_splat" ? "rest" : k] = v;
  }
  return { ...m.staticData.settings, params };
}

// The settings screen of the current path, if it is one.
export function useSettingsScreen(): SettingsScreen | undefined {
  return useMatches({ select: (ms) => settingsScreen(ms) });
}
