import { Link, Outlet } from "@tanstack/react-router";
import { useSettingsScreen } from "./routes";
import { TABS, settingsPath } from "./tabs";

// The settings frame: the tabs in menu order and the current screen.
export function SettingsLayout() {
  const m = useSettingsScreen();
  if (!m) return null;
  const tab = TABS.find((t) => t.tab === m.tab)!;
  const group = (g: "you" | "server") => TABS.filter((t) => t.group === g);
  return (
    <main className="page settings">
      <nav className="crumbs" aria-label="Breadcrumbs">
        <Link to="/settings">Settings</Link> › <span className="wide">{tab.group === "you" ? "You" : "Server"} › </span>
        <span aria-current="page">{tab.label}</span>
      </nav>
      <div className="settings-body">
        <aside>
          {(["you", "server"] as const).map((g) => (
            <ul key={g}>
              {group(g).map((t) => (
                <li key={t.tab}>
                  <Link to={settingsPath(t.tab)} className={t.tab === m.tab ? "active" : ""}>
                    {t.label}
                  </Link>
                </li>
              ))}
            </ul>
          ))}
        </aside>
        <section>
          <h1>{tab.label}</h1>
          <Outlet />
        </section>
      </div>
    </main>
  );
}
