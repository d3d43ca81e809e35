// The public face of the page frame: header, navigation and account menu.
export { Shell } from "./Shell";
