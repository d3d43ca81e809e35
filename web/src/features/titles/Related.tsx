// The rows at the end of a title's page: the rest of its collection in the
// library, and more like it.
import { useQuery } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import { librariesQuery } from "../libraries";
import { Row } from "../rows";

const relatedQuery = (kind: "movie" | "show", id: number) => ({
  queryKey: keys.related(kind, id),
  queryFn: () =>
    unwrap(
      kind === "movie"
        ? api.GET("/api/movies/{id}/related", { params: { path: { id } } })
        : api.GET("/api/shows/{id}/related", { params: { path: { id } } }),
    ),
});

export function RelatedRows({ kind, id }: { kind: "movie" | "show"; id: number }) {
  const related = useQuery(relatedQuery(kind, id));
  const libs = useQuery(librariesQuery);
  if (related.isError)
    return (
      <p className="error" role="alert">
        {readFailureText(related.error, "Couldn’t load related titles.")}
      </p>
    );
  const rows = (related.data?.rows ?? []).filter((r) => (r.items?.length ?? 0) > 0);
  return (
    <>
      {rows.map((r) => (
        <Row key={r.id} row={r} libraries={libs.data ?? []} />
      ))}
    </>
  );
}
