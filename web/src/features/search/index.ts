// The public face of search: the header's box and the search page.
export { SearchBox } from "./SearchBox";
export { SearchScreen } from "./SearchScreen";
