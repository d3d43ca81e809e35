import { Link } from "@tanstack/react-router";
import { TABS, matchSettings, settingsPath } from "../settings/paths";

// The settings frame: the tabs in menu order and the current screen.
export function SettingsLayout({ sub }: { sub: string }) {
  const m = matchSettings(sub);
  if ("redirect" in m) return null;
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
        </section>
      </div>
    </main>
  );
}

export default SettingsLayout;
