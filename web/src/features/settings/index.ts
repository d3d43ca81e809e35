// The public face of the settings screens.
export { settingsRoutes, useSettingsScreen } from "./routes";
export { settingsPath, TABS } from "./tabs";
export type { SettingsScreen } from "./tabs";
