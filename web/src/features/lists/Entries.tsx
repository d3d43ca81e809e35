// A list's titles on its page.
import type { MediaList } from "../../shared/api/types";
import type { ListSearch } from "./ListPage";

export function Entries(_: { list: MediaList; search: ListSearch }) {
  return null;
}
