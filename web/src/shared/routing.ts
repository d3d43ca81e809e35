// Path elements are URL-decoded; one that does not decode stays as it is.
// The router would drop such a path, so its "%" signs are escaped first.
function keepUndecodable(pathname: string): string {
  return pathname
    .split("/")
    .map((part) => {
      try {
        decodeURIComponent(part);
        return part;
      } catch {
        return part.replaceAll("%", "%25");
      }
    })
    .join("/");
}

export const rewrite = {
  input: ({ url }: { url: URL }) => {
    url.pathname = keepUndecodable(url.pathname);
    return url;
  },
};
