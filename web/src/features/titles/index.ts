// The public face of the title pages.
export { MovieScreen } from "./MovieScreen";
