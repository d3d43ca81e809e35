// The public face of the home and library screens.
export { Home } from "./Home";
