// The public face of the list screens, and the entry card the watchlist
// page shares.
export { ListPage } from "./ListPage";
export { EditListPage, MakeListPage } from "./MakeList";
export { EntryCard } from "./Entry";
export { entryState, type EntryState } from "./entry";
