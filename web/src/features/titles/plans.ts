import { useQuery } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { keys } from "../../shared/api/keys";
import type { MediaFileDetail } from "../../shared/api/types";
import { PLAN_FRESH_MS, hintText, planOf } from "./hint";

// How this browser would play the versions on screen, asked once for all of
// them with the player's own profile; a failed plan only hides the hints.
// The player is loaded on first use, so the profile comes with its module.
export function usePlaybackHints(files: readonly Pick<MediaFileDetail, "id" | "videoCodec">[]) {
  const ids = files.map((f) => f.id);
  const plans = useQuery({
    queryKey: keys.plans(ids),
    queryFn: async () => {
      const { clientProfile } = await import("../player");
      const profile = await clientProfile();
      const answer = await unwrap(api.POST("/api/playback/plans", { body: { profile: { ...profile }, fileIds: ids } }));
      return { codecs: profile.videoCodecs, items: answer.items.map(planOf) };
    },
    enabled: ids.length > 0,
    staleTime: PLAN_FRESH_MS,
    retry: false,
  });
  return (file: Pick<MediaFileDetail, "id" | "videoCodec"> | undefined): string => {
    if (!file || !plans.data) return "";
    const plan = plans.data.items.find((p) => p?.fileId === file.id);
    return hintText(plan, file.videoCodec, plans.data.codecs);
  };
}
