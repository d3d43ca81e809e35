export { LibraryTitleWatchlist, WatchlistButton } from "./WatchlistButton";
export { WatchlistPage } from "./WatchlistPage";
export { Watchlists } from "./Watchlists";
export { targetOf } from "./membership";
