// What live TV this server offers. The server's document has no live TV
// operations yet, so live TV reads as off and not set up, and nothing waits
// on it; this becomes the capabilities query once the document names it.
export function useLiveCapabilities() {
  return { enabled: false, allowed: false, setupComplete: false };
}
