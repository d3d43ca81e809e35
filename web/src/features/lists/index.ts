// The public face of the list screens.
export { ListPage } from "./ListPage";
export { EditListPage, MakeListPage } from "./MakeList";
