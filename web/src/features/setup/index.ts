// The public face of the first-run setup wizard.
export { Setup } from "./Setup";
