// The public face of the library screens.
export { librariesQuery } from "./queries";
export { FolderField } from "./FolderField";
export { LibraryScreen, validateLibrarySearch, type LibrarySearch } from "./LibraryScreen";
export { filmChips, filmSorts, seriesChips, seriesSorts } from "./Grid";
