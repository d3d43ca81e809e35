// The public face of the title pages.
export { MovieScreen } from "./MovieScreen";
export { ShowScreen } from "./ShowScreen";
export { PersonScreen } from "./PersonScreen";
