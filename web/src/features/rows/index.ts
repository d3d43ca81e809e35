// The public face of the rows that Home and the library screens show.
export { Row, episodeCode } from "./Rows";
export { fallbackHomeRows, fallbackLibraryRows, hasContent, seeAllOf, shownRows, splitTitle, topContinue, type LibraryRef } from "./logic";
export { RowEditor, rowLayoutQuery, screenNameOf, type EditorScope } from "./RowEditor";
