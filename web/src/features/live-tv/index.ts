// The public face of the live TV screens.
export { useLiveCapabilities } from "./capabilities";
