// Saving to and removing from watchlists: every change shows at once in
// every cached copy of the title; a removal waits for its notice to end; a
// failure puts back only what still shows that change; and the cache is
// read again from the server once the last change running has ended.
import type { QueryClient } from "@tanstack/react-query";
import { ApiError } from "../../shared/api/client";
import { keys } from "../../shared/api/keys";
import { showNotice } from "../../shared/notices";
import * as wl from "./api";
import {
  known,
  on,
  perTitleKey,
  readMembership,
  showsMembership,
  stillShows,
  writeMembership,
  type CacheEntry,
  type Membership,
  type Target,
} from "./membership";
import { PendingRemovals, type Place } from "./pending";

// The membership a change sets from the one before it: ids added or taken
// away when they are known; else only whether the title is saved (a
// removal from one of several unknown watchlists then changes nothing).
function adding(before: Membership, id: number): Membership {
  return before.ids ? on([...before.ids, id]) : { saved: true };
}
function taking(before: Membership, id: number): Membership {
  return before.ids ? on(before.ids.filter((x) => x !== id)) : before;
}
const answered = (r: { watchlists: number[] }) => on(r.watchlists);

// The message of a save the server refused with a reason.
const refusal = (e: unknown) => (e instanceof ApiError && e.status === 422 && e.message && !e.message.startsWith("Request failed") ? e.message : "");

function conflictOf(e: unknown): wl.Watchlist[] | undefined {
  if (!(e instanceof ApiError) || e.status !== 409) return undefined;
  const body = e.body as Partial<wl.WatchlistsConflict> | undefined;
  return Array.isArray(body?.watchlists) ? body.watchlists : undefined;
}

export class WatchlistChanges {
  readonly pending = new PendingRemovals();
  private running = 0;
  // Whether a change running now or since the last reconciling reached the
  // server (an undone removal did not).
  private sent = false;
  private readonly changed = new Set<number>();

  constructor(private readonly qc: QueryClient) {}

  private entries(): CacheEntry[] {
    return this.qc.getQueriesData({}) as CacheEntry[];
  }

  private lists(): wl.Watchlist[] {
    return this.qc.getQueryData<wl.WatchlistList>(wl.watchlistsKey)?.items ?? [];
  }

  // The only watchlist's id (0 before any exists), when there are not two
  // or more.
  private only(): number | undefined {
    const ls = this.lists();
    return ls.length === 0 ? 0 : ls.length === 1 ? ls[0]!.id : undefined;
  }

  // The title's membership as the cache knows it.
  membership(t: Target): Membership {
    return known(readMembership(this.entries(), t), this.only());
  }

  private write(t: Target, m: Membership) {
    for (const [key, data] of writeMembership(this.entries(), t, m)) this.qc.setQueryData(key, data);
  }

  // Starts a change: reads in flight for the title's data would bring back
  // what the change replaces, so they are called off (at once: the change
  // then shows in the same moment).
  private begin(sends = true) {
    this.running++;
    if (sends) this.sent = true;
    void this.qc.cancelQueries({ predicate: (q) => q.state.data !== undefined && showsMembership(q.queryKey) });
  }

  // Ends a change; after the last one, what changed is read again.
  private end(lists: Iterable<number | undefined>) {
    for (const id of lists) if (id) this.changed.add(id);
    if (--this.running > 0) return;
    const changed = [...this.changed];
    this.changed.clear();
    if (!this.sent) return;
    this.sent = false;
    void this.qc.invalidateQueries({ queryKey: wl.watchlistsKey });
    for (const id of changed) void this.qc.invalidateQueries({ queryKey: keys.list(id) });
    void this.qc.invalidateQueries({ queryKey: keys.home });
    void this.qc.invalidateQueries({ queryKey: ["rows"] });
  }

  // Puts back what was there before a change, unless a later change has
  // replaced what it set; then takes the server's answer when one came.
  private settle(t: Target, set: Membership, to: Membership) {
    if (stillShows(readMembership(this.entries(), t), set)) this.write(t, to);
  }

  // The Watchlist button pressed for a title on no watchlist, with one or
  // none: saved to that one (made for it when there is none). With two or
  // more the server saves nothing and names them, and `pick` opens the
  // picker.
  async save(t: Target, details: wl.TitleDetails | undefined, pick: () => void): Promise<void> {
    const only = this.only();
    const before = this.membership(t);
    const set = adding(before, only ?? 0);
    const name = this.lists().find((w) => w.id === only)?.name ?? "Watchlist";
    this.begin();
    this.write(t, set);
    let list: number | undefined;
    try {
      const r = await wl.saveToOnly(t, details);
      list = r.watchlist?.id;
      this.settle(t, set, answered(r));
      const saved = r.watchlist;
      showNotice(`Saved to ${saved?.name ?? name}`, {
        icon: "saved",
        undo: saved ? () => void this.removeNow(t, saved.id, saved.name) : undefined,
      });
    } catch (e) {
      this.settle(t, set, before);
      const several = conflictOf(e);
      if (several) {
        const prev = this.qc.getQueryData<wl.WatchlistList>(wl.watchlistsKey);
        const listing = { max: prev?.max ?? 25, maxTitles: prev?.maxTitles ?? 500 };
        this.qc.setQueryData<wl.WatchlistList>(wl.watchlistsKey, { ...listing, items: several.map((w) => ({ ...w, contains: false })) });
        this.qc.setQueryData<wl.WatchlistList>(perTitleKey(t), { ...listing, items: several });
        pick();
      } else {
        showNotice(refusal(e) || `Couldn’t save to ${name}.`);
      }
    } finally {
      this.end([list]);
    }
  }

  // A tick in the picker: saved to that watchlist now.
  async saveTo(t: Target, list: { id: number; name: string }, details: wl.TitleDetails | undefined): Promise<void> {
    const before = this.membership(t);
    const set = adding(before, list.id);
    this.begin();
    this.write(t, set);
    let changed: number | undefined;
    try {
      const r = await wl.saveTo(t, list.id, details);
      changed = list.id;
      this.settle(t, set, answered(r));
    } catch (e) {
      this.settle(t, set, before);
      showNotice(refusal(e) || `Couldn’t save to ${list.name}.`);
    } finally {
      this.end([changed]);
    }
  }

  // Undo of a save: taken off that watchlist at once.
  private async removeNow(t: Target, id: number, name: string): Promise<void> {
    const before = this.membership(t);
    const set = taking(before, id);
    this.begin();
    this.write(t, set);
    let changed: number | undefined;
    try {
      const r = await wl.removeFrom(t, id);
      changed = id;
      this.settle(t, set, answered(r));
    } catch {
      this.settle(t, set, before);
      showNotice(`Couldn’t remove from ${name}.`);
    } finally {
      this.end([changed]);
    }
  }

  // A removal from one watchlist, or from every one ("*"): shown at once,
  // sent only when its notice ends; "Undo" sends nothing.
  async remove(t: Target, place: Place, name: string): Promise<void> {
    if (!this.pending.add(t, place)) return;
    const before = this.membership(t);
    const set = place === "*" ? on([]) : taking(before, place);
    this.begin(false);
    this.write(t, set);
    const commit = async () => {
      this.sent = true;
      let lists: (number | undefined)[] = [];
      try {
        const r = place === "*" ? await wl.removeFromAll(t) : await wl.removeFrom(t, place);
        lists = place === "*" ? (r.removed ?? []) : [place];
        this.settle(t, set, answered(r));
      } catch {
        this.settle(t, set, before);
        showNotice(`Couldn’t remove from ${name}.`);
      } finally {
        this.pending.drop(t, place);
        this.end(lists);
      }
    };
    showNotice(`Removed from ${name}`, {
      icon: "removed",
      undo: () => {
        this.pending.drop(t, place);
        this.settle(t, set, before);
        this.end([]);
      },
      done: () => void commit(),
    });
  }

  // A new watchlist from the picker, with the title saved to it.
  async createAndSave(t: Target, name: string, details: wl.TitleDetails | undefined): Promise<void> {
    const made = await wl.createWatchlist(name);
    const add = (d: wl.WatchlistList | undefined) => (d ? { ...d, items: [...d.items, { ...made, contains: false }] } : d);
    this.qc.setQueryData<wl.WatchlistList>(wl.watchlistsKey, add);
    this.qc.setQueryData<wl.WatchlistList>(perTitleKey(t), add);
    await this.saveTo(t, made, details);
  }
}

const byClient = new WeakMap<QueryClient, WatchlistChanges>();

export function changesFor(qc: QueryClient): WatchlistChanges {
  let c = byClient.get(qc);
  if (!c) byClient.set(qc, (c = new WatchlistChanges(qc)));
  return c;
}
