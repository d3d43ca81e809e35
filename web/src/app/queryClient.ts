// The page's query cache: its defaults, and the one place where an answer
// that means the session was lost (401 outside sign-in and setup) is seen,
// for every query and every mutation alike.
import { MutationCache, QueryCache, QueryClient } from "@tanstack/react-query";
import { ApiError } from "../shared/api/client";
import { loseSession } from "../features/auth";

const sessionLost = (e: unknown) => e instanceof ApiError && e.sessionLost;

export function makeQueryClient() {
  const onError = (e: unknown) => {
    if (sessionLost(e)) loseSession(qc);
  };
  const qc: QueryClient = new QueryClient({
    queryCache: new QueryCache({ onError }),
    mutationCache: new MutationCache({ onError }),
    defaultOptions: {
      // A lost session is not worth a second try.
      queries: { staleTime: 10000, retry: (n, e) => n < 1 && !sessionLost(e), refetchOnWindowFocus: true },
      mutations: { retry: false },
    },
  });
  return qc;
}
