import { useEffect, useState } from "react";

// `value` once `key` has stayed the same for `ms`: what a field asks the
// server about after typing pauses. It starts as the first value.
export function useSettled<T>(value: T, ms: number, key: unknown): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(t);
    // The value may change identity on every render; the key does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, ms]);
  return settled;
}
